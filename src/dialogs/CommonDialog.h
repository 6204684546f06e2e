#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QPrinter;

// The window's one dialog object for Open, Save As and Print. Every property keeps its
// value from one showing to the next, also from one kind of dialog to another: Save As
// shows the filter list of the last Open, with the flags of the last Open or Print.
// The dialogs themselves are shown through Prompts::current().
class CommonDialog {
public:
    static constexpr qint32 cdlOFNFileMustExist = 0x1000;
    static constexpr qint32 cdlOFNLongNames = 0x200000;
    static constexpr qint32 cdlPDReturnDC = 0x100;
    static constexpr qint32 cdlPDSelection = 0x1;
    // What a showing reports when the user closed the dialog with Cancel.
    static constexpr int cdlCancel = 32755;

    CommonDialog();
    ~CommonDialog();
    CommonDialog(const CommonDialog&) = delete;
    CommonDialog& operator=(const CommonDialog&) = delete;

    // "description|pattern|description|pattern…"; empty: no file-type list.
    QString Filter;
    // 1-based pair a file dialog starts on (0: the first); a file dialog sets it to the
    // pair the user left it on.
    qint16 FilterIndex = 0;
    qint32 Flags = 0;
    // The path chosen in the last file dialog; "" when it was cancelled.
    QString FileName;

    // Each shows its dialog modally and returns 0, or cdlCancel when the user cancelled.
    // A Save dialog always accepts new names (cdlOFNFileMustExist binds Open only) and
    // asks before it replaces an existing file. proposedPath, when not "", is the name and
    // folder the Save dialog starts on (the document's own file).
    int ShowOpen();
    int ShowSave(const QString& proposedPath = QString());
    // Starts on the Selection option when Flags has cdlPDSelection.
    int ShowPrinter();

    // The printer the last Print dialog configured; nullptr before the first one.
    QPrinter* hDC() const { return m_printer.get(); }

private:
    int showFileDialog(bool save, const QString& proposedPath);
    std::unique_ptr<QPrinter> m_printer;
};
