#include "app/frmEdit.h"
#include "commands/FileMessages.h"
#include "dialogs/CommonDialog.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "recovery/Journal.h"

#include <QApplication>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QString kOpenFilter = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*");

// Writes the whole text to path. A failure is shown and changes nothing; a character
// the file's encoding cannot hold (or bytes that would not open again as the same text)
// bring the offer to save as UTF-8 instead.
bool saveTo(RichTextBox& box, const QString& path)
{
    FileResult r = box.SaveFile(path, RichTextBox::rtfText);
    if (r.kind == FileResult::Kind::Unencodable && box.format().encoding != codec::Encoding::Utf8) {
        if (!filemessages::offerUtf8(path, r))
            return false;
        const codec::Format before = box.format();
        box.setEncoding(codec::Encoding::Utf8, false);
        r = box.SaveFile(path, RichTextBox::rtfText);
        if (!r.ok())
            box.setEncoding(before.encoding, before.bom);
    }
    if (!r.ok()) {
        // A save the user stopped needs no message.
        if (r.kind != FileResult::Kind::Cancelled)
            filemessages::showSaveFailure(path, r);
        return false;
    }
    return true;
}

// Save over the document's own file: asks first when another program changed or removed
// it since it was loaded or saved. What is no longer a file is refused by the save itself.
bool mayOverwrite(const RichTextBox& box, const QString& path)
{
    switch (fileaccess::changedSince(path, box.diskState())) {
    case fileaccess::Change::None:
    case fileaccess::Change::NotAFile:
        return true;
    case fileaccess::Change::Changed:
        return filemessages::confirmOverwriteChanged(path, false);
    case fileaccess::Change::Gone:
        return filemessages::confirmOverwriteChanged(path, true);
    }
    return false;
}

} // namespace

// The File menu's commands, by code: 0 New, 1 Open, 2 Save, 3 Save As, 4 Print. Codes 0
// to 3 end by emptying the undo history. A command that the user stopped at a question,
// or that failed, ends at once and leaves everything as it was, the undo history too.
void frmEdit::FileCommand(const qint16& code)
{
    const qint16 command = code;
    if (command == 0) {
        if (!textRich->Text().isEmpty() && !filemessages::confirmNew())
            return;
        textRich->SetText(QString());
        setDocumentFile(QString());
    } else if (command == 1) {
        CommonDialog1->Filter = kOpenFilter;
        CommonDialog1->FilterIndex = 0;
        CommonDialog1->Flags = CommonDialog::cdlOFNLongNames + CommonDialog::cdlOFNFileMustExist;
        const int shown = CommonDialog1->ShowOpen();
        const QString path = CommonDialog1->FileName;
        if (!path.isEmpty() && shown != CommonDialog::cdlCancel && !OpenDocument(path))
            return;
    } else if (command == 2) {
        if (strFileName.isEmpty()) {
            const qint16 saveAs = 3;
            FileCommand(saveAs);
            // Still untitled: Save As was cancelled, and has emptied the history itself,
            // or it failed, and the history stays.
            if (strFileName.isEmpty())
                return;
        } else if (!mayOverwrite(*textRich, strFileName) || !saveTo(*textRich, strFileName)) {
            return;
        } else {
            journal->startFile(strFileName);
        }
    } else if (command == 3) {
        // The dialog shows whatever the last Open or Print left in it, and starts on the
        // document's own name and folder.
        const int shown = CommonDialog1->ShowSave(strFileName);
        const QString path = CommonDialog1->FileName;
        if (!path.isEmpty() && shown != CommonDialog::cdlCancel) {
            if (!saveTo(*textRich, path))
                return;
            setDocumentFile(path);
        }
    } else if (command == 4) {
        CommonDialog1->Flags = textRich->SelLength() == 0
                                   ? CommonDialog::cdlPDReturnDC
                                   : CommonDialog::cdlPDReturnDC + CommonDialog::cdlPDSelection;
        if (CommonDialog1->ShowPrinter() == CommonDialog::cdlCancel)
            return;
        if (const FileResult r = textRich->SelPrint(CommonDialog1->hDC()); !r.ok())
            filemessages::showPrintFailure(*CommonDialog1->hDC(), r);
    }
    if (code >= 0 && code <= 3)
        SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
}

bool frmEdit::OpenDocument(const QString& path, std::optional<codec::Encoding> encoding)
{
    // The dialogs give full paths; a path from elsewhere may be relative to the folder the
    // program was started in, or lead through links: the caption shows where it leads.
    const QString full = fileaccess::resolvedPath(path);
    if (textRich->loading() || !AskToSaveChanges())
        return false;
    const auto opened = std::make_shared<bool>(false);
    const auto then = [this, full, opened](const FileResult& r) {
        if (r.ok()) {
            setDocumentFile(full);
            *opened = true;
        } else if (r.kind != FileResult::Kind::Cancelled) {
            // A load the user stopped needs no message.
            filemessages::showOpenFailure(full, r);
        }
    };
    loadDocument(full, then, encoding);
    return *opened;
}

void frmEdit::loadDocument(const QString& path, std::function<void(const FileResult&)> then,
                           std::optional<codec::Encoding> encoding)
{
    setLoading(true);
    const auto done = [this, then = std::move(then)](const FileResult& r) {
        setLoading(false);
        then(r);
        // Closing waited for the load to stop: ask again now.
        if (m_closeAfterLoad) {
            m_closeAfterLoad = false;
            close();
        }
    };
    textRich->LoadFile(path, RichTextBox::rtfText, done, encoding);
}

void frmEdit::setDocumentFile(const QString& path)
{
    // The text is now the file's (or a new document's): a record starts afresh.
    if (path.isEmpty())
        journal->startUntitled();
    else
        journal->startFile(path);
    strFileName = path;
    RefreshCaption();
    SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
}

bool frmEdit::AskToSaveChanges()
{
    if (!textRich->Modified())
        return true;
    switch (filemessages::askToSaveChanges()) {
    case filemessages::SaveChanges::Save: {
        const qint16 save = 2;
        FileCommand(save);
        // A cancelled or failed save leaves the text changed, and stops the caller.
        return !textRich->Modified();
    }
    case filemessages::SaveChanges::Discard:
        return true;
    case filemessages::SaveChanges::Cancel:
        break;
    }
    return false;
}

void frmEdit::CheckFileOnDisk()
{
    if (m_checkingDisk || strFileName.isEmpty() || textRich->loading() || textRich->saving() ||
        QApplication::activeModalWidget())
        return;
    if (fileaccess::changedSince(strFileName, textRich->diskState()) != fileaccess::Change::Changed)
        return;
    // Each change is dealt with once: after a No the text stays as it is until the file
    // changes again (and Save asks before overwriting it).
    const fileaccess::DiskState now = fileaccess::stateOf(strFileName);
    if (now.sameStamp(m_diskAnswered))
        return;
    m_diskAnswered = now;
    m_checkingDisk = true;
    if (!textRich->Modified() || filemessages::confirmReloadChanged(strFileName)) {
        // The caret stays about where it was.
        const int at = textRich->widget()->textCursor().position();
        loadDocument(strFileName, [this, at](const FileResult& r) {
            if (r.ok()) {
                journal->startFile(strFileName);
                QTextCursor caret = textRich->widget()->textCursor();
                caret.setPosition(
                    std::min(at, textRich->widget()->document()->characterCount() - 1));
                textRich->widget()->setTextCursor(caret);
                SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
            } else if (r.kind != FileResult::Kind::Cancelled) {
                filemessages::showOpenFailure(strFileName, r);
            }
        });
    }
    m_checkingDisk = false;
}
