#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

// Message-box styles and answers, as the commands name them.
namespace mb {
inline constexpr int OKOnly = 0;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
// The second button (No) is the default, for a question whose first answer throws text
// away.
inline constexpr int DefaultButton2 = 256;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
} // namespace mb

// What a file dialog is asked to show.
struct FileDialogRequest {
    QString filter;      // "description|pattern|description|pattern…", may be empty
    int filterIndex = 0; // 1-based pair to start on; 0 starts on the first
    bool mustExist = false;
    bool confirmOverwrite = false;
    QString fileName; // initial name, with its folder when it is a full path; may be empty
};

// Every modal question the program asks goes through here, so that tests can answer.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Returns the button pressed (mb::IDYES …). style combines buttons and an icon.
    virtual int MsgBox(const QString& prompt, int style, const QString& title) = 0;
    // A question whose buttons say what they do. icon is one of mb's icons; defaultButton
    // is the index of the button Enter presses. Returns the index of the button pressed,
    // or -1 when the box was closed without one (Esc, its close button).
    virtual int Choose(const QString& prompt, const QString& title, int icon,
                       const QStringList& buttons, int defaultButton) = 0;
    // Returns the field's text when confirmed, "" when cancelled.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    // Return the chosen path, "" when cancelled. selectedFilter gets the 1-based pair chosen.
    virtual QString GetOpenFileName(const FileDialogRequest& req, int* selectedFilter) = 0;
    virtual QString GetSaveFileName(const FileDialogRequest& req, int* selectedFilter) = 0;
    // Shows the Print dialog for printer; false when cancelled.
    virtual bool PrintDialog(QPrinter& printer, bool selectionChosen) = 0;

    // The prompts in use: the real dialogs unless a test installed others.
    static Prompts& current();
    // Installs p (not owned); nullptr restores the real dialogs.
    static void install(Prompts* p);

    // The program was asked to end from outside (a signal) and ends as soon as the code
    // running returns: every dialog open closes as cancelled, and the real dialogs answer
    // every question asked from now on at once, as closed. Whatever would throw text or a
    // record away on such an answer must ask ending() first.
    static void beginEnding();
    static bool ending();
    // For tests, which go on after an end.
    static void endingOverForTests();
};

// The real dialogs of the toolkit, each over the program's window in front.
class QtPrompts : public Prompts {
public:
    int MsgBox(const QString& prompt, int style, const QString& title) override;
    int Choose(const QString& prompt, const QString& title, int icon, const QStringList& buttons,
               int defaultButton) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QString GetOpenFileName(const FileDialogRequest& req, int* selectedFilter) override;
    QString GetSaveFileName(const FileDialogRequest& req, int* selectedFilter) override;
    bool PrintDialog(QPrinter& printer, bool selectionChosen) override;
};
