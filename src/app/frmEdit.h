#pragma once

#include "text/DocumentCodec.h"
#include "text/FileAccess.h"
#include "text/FileResult.h"

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <functional>

class CommonDialog;
class Footer;
class QAction;
class QToolBar;
class RichTextBox;
namespace recovery {
class Journal;
}

// The main window. It holds the document state and wires menus, toolbar and footer to
// the commands, which live in src/commands and act through the platform surfaces.
class frmEdit : public QMainWindow {
    Q_OBJECT
public:
    explicit frmEdit(QWidget* parent = nullptr);
    ~frmEdit() override;

    // A menu entry by name ("mnuUndo" …).
    QAction* mnu(const QString& name) const;

    void Form_Load();
    // Opens path as the Open command does once a file is chosen: asks about unsaved
    // changes first and shows a message on failure. Returns whether the file is open now;
    // a large file goes on loading, and becomes the document's file once it is shown.
    // encoding, when given, is taken instead of the one the bytes suggest.
    bool OpenDocument(const QString& path, std::optional<codec::Encoding> encoding = {});
    // For a file named that is not there yet: asks about unsaved changes first, then
    // shows an empty new document under its name, which Save writes there as a new file
    // (asking first only if another program has made the file meanwhile).
    void OpenNewFile(const QString& path);
    // At start-up: offers back, newest first, the text that programs which ended without
    // saving left in their recovery records. Returns whether a text was put back.
    bool OfferRecoveredText();
    // At start-up: offers back the old content of files whose rewrite in place was cut
    // short, and has saves note their rewrites from then on. Returns whether one was opened.
    bool OfferInterruptedSaves();
    // After a text was put back as the document of path ("" untitled): it is named so,
    // has no undo history and is in a record of this program before its source goes.
    void TookRestoredText(const QString& path);
    // Brings the recovery record up to date on the disk; with keep, it also stays when
    // the program ends (as when the program is asked to end from outside).
    void SaveRecoveryRecord(bool keep);

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    // The tests read the state and reach the controls and commands through this
    // (tests/testsupport.h).
    friend class WindowAccess;

    // Module state.
    QString strFileName; // full path of the document's file, "" while it has none
    QString strSearch;   // the current search text

    // Controls.
    QWidget* client = nullptr; // the client area below the menu bar
    QToolBar* Toolbar1 = nullptr;
    RichTextBox* textRich = nullptr;
    Footer* picFoot = nullptr;
    CommonDialog* CommonDialog1 = nullptr;
    // The recovery record of the text shown, kept in recovery::defaultFolder().
    recovery::Journal* journal = nullptr;

    void Form_Resize();
    void RefreshCaption();
    // path is now the document's file ("" for none): the caption shows it, and the undo
    // history starts afresh.
    void setDocumentFile(const QString& path);

    // Commands (src/commands).
    void EditCommand(const qint16& code);
    void FileCommand(const qint16& code);
    void SetSearchText();
    void FindNext();
    // When the text changed since it was last loaded, saved or made new, asks whether to
    // save it, and saves on Yes. then hears whether the caller may go on and drop the
    // text, after a large save once it has ended.
    void AskToSaveChanges(std::function<void(bool)> then);
    // The same, true only when the caller may go on at once.
    bool AskToSaveChanges();
    void saveCommand(bool as, std::function<void(bool)> then);
    // When the document's file changed on disk since it was loaded or saved: reloads it
    // when the text has no unsaved changes, else asks first. Runs when the window becomes
    // active again.
    void CheckFileOnDisk();
    // Loads path into the text area, the commands disabled meanwhile; then is called once
    // it is shown, or failed or was stopped.
    void loadDocument(const QString& path, std::function<void(const FileResult&)> then,
                      std::optional<codec::Encoding> encoding = {});
    // Saves the text to path, the commands disabled meanwhile; then is called once it is
    // written, or failed or was stopped.
    void saveDocument(const QString& path, std::function<void(const FileResult&)> then);
    // Closes the window when closing waited for a load or save that has ended.
    void closeIfAsked();
    void setLoading(bool loading);

    // Menu handlers: each only passes its code on.
    void mnuNew_Click();
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuSaveAs_Click();
    void mnuPrint_Click();
    void mnuExit_Click();
    void mnuEdit_Click();
    void mnuUndo_Click();
    void mnuCut_Click();
    void mnuCopy_Click();
    void mnuPaste_Click();
    void mnuSelAll_Click();
    void mnuInsDate_Click();
    void mnuSearchSet_Click();
    void mnuSearchNext_Click();
    void mnuAbout_Click();

    void createMenus();
    void setupToolbar();
    void connectMenus();
    void layoutDocked();
    void keepOnScreen();

    QHash<QString, QAction*> m_menu;
    fileaccess::DiskState m_diskAnswered; // the change on disk last dealt with
    bool m_checkingDisk = false;
    bool m_closeAfterLoad = false;
    QHash<QAction*, bool> m_enabledBeforeLoad;
    bool m_framed = false; // kept on the screen with the window manager's frame
};
