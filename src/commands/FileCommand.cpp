#include "app/frmEdit.h"
#include "commands/FileMessages.h"
#include "dialogs/CommonDialog.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "recovery/Journal.h"

#include <QApplication>
#include <QFileInfo>
#include <QPrinter>

#include <memory>
#include <optional>

namespace {

const QString kOpenFilter = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*");

// Writes the whole text to path with save, then tells then whether it is written. A
// failure is shown and changes nothing; a character the file's encoding cannot hold (or
// bytes that would not open again as the same text) bring the offer to save as UTF-8
// instead.
using Saver = std::function<void(const QString&, RichTextBox::SaveDone)>;

void showUnlessStopped(const QString& path, const FileResult& r)
{
    // A save the user stopped needs no message.
    if (!r.ok() && r.kind != FileResult::Kind::Cancelled)
        filemessages::showSaveFailure(path, r);
}

void saveTo(RichTextBox& box, const QString& path, const Saver& save,
            std::function<void(bool)> then)
{
    save(path, [&box, path, save, then = std::move(then)](const FileResult& r) {
        if (r.kind != FileResult::Kind::Unencodable ||
            box.format().encoding == codec::Encoding::Utf8) {
            showUnlessStopped(path, r);
            then(r.ok());
            return;
        }
        if (!filemessages::offerUtf8(path, r)) {
            then(false);
            return;
        }
        const codec::Format before = box.format();
        box.setEncoding(codec::Encoding::Utf8, false);
        save(path, [&box, path, before, then](const FileResult& asUtf8) {
            if (!asUtf8.ok())
                box.setEncoding(before.encoding, before.bom);
            showUnlessStopped(path, asUtf8);
            then(asUtf8.ok());
        });
    });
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
        if (textRich->textLength() > 0 && !filemessages::confirmNew())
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
    } else if (command == 2 || command == 3) {
        // Emptied by the save itself, once it ended well.
        saveCommand(command == 3, [](bool) {});
        return;
    } else if (command == 4) {
        CommonDialog1->Flags = textRich->SelLength() == 0
                                   ? CommonDialog::cdlPDReturnDC
                                   : CommonDialog::cdlPDReturnDC + CommonDialog::cdlPDSelection;
        if (CommonDialog1->ShowPrinter() == CommonDialog::cdlCancel)
            return;
        // The name the print queue shows for the job.
        CommonDialog1->hDC()->setDocName(strFileName.isEmpty() ? QStringLiteral("無題")
                                                               : QFileInfo(strFileName).fileName());
        if (const FileResult r = textRich->SelPrint(CommonDialog1->hDC()); !r.ok())
            filemessages::showPrintFailure(*CommonDialog1->hDC(), r);
    }
    if (code >= 0 && code <= 3)
        SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
}

// Save, or Save As (as); then hears whether the text is now in its file. A save that
// ended well empties the undo history, and so does Save As left at its dialog.
void frmEdit::saveCommand(bool as, std::function<void(bool)> then)
{
    const auto emptyUndo = [this] { SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0); };
    const Saver save = [this](const QString& path, RichTextBox::SaveDone done) {
        saveDocument(path, std::move(done));
    };
    if (!as && !strFileName.isEmpty()) {
        if (!mayOverwrite(*textRich, strFileName)) {
            then(false);
            return;
        }
        saveTo(*textRich, strFileName, save, [this, emptyUndo, then](bool saved) {
            if (saved) {
                journal->startFile(strFileName);
                emptyUndo();
            }
            then(saved);
        });
        return;
    }
    // The dialog shows whatever the last Open or Print left in it, and starts on the
    // document's own name and folder.
    const int shown = CommonDialog1->ShowSave(strFileName);
    const QString path = CommonDialog1->FileName;
    if (path.isEmpty() || shown == CommonDialog::cdlCancel) {
        emptyUndo();
        then(false);
        return;
    }
    saveTo(*textRich, path, save, [this, path, emptyUndo, then](bool saved) {
        if (saved) {
            setDocumentFile(path);
            emptyUndo();
        }
        then(saved);
    });
}

bool frmEdit::OpenDocument(const QString& path, std::optional<codec::Encoding> encoding)
{
    // The dialogs give full paths; a path from elsewhere may be relative to the folder the
    // program was started in, or lead through links: the caption shows where it leads.
    const QString full = fileaccess::resolvedPath(path);
    if (textRich->loading() || textRich->saving())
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
    // After a large save the file loads once the save has ended.
    AskToSaveChanges([this, full, then, encoding](bool goOn) {
        if (goOn)
            loadDocument(full, then, encoding);
    });
    return *opened;
}

void frmEdit::OpenNewFile(const QString& path)
{
    const QString full = fileaccess::resolvedPath(path);
    if (textRich->loading() || textRich->saving())
        return;
    AskToSaveChanges([this, full](bool goOn) {
        if (!goOn)
            return;
        // As New makes it, with the new-document encoding and line ends.
        textRich->SetText(QString());
        setDocumentFile(full);
    });
}

void frmEdit::loadDocument(const QString& path, std::function<void(const FileResult&)> then,
                           std::optional<codec::Encoding> encoding)
{
    setLoading(true);
    const auto done = [this, then = std::move(then)](const FileResult& r) {
        setLoading(false);
        then(r);
        closeIfAsked();
    };
    textRich->LoadFile(path, RichTextBox::rtfText, done, encoding);
}

void frmEdit::saveDocument(const QString& path, std::function<void(const FileResult&)> then)
{
    setLoading(true);
    const auto done = [this, then = std::move(then)](const FileResult& r) {
        setLoading(false);
        then(r);
        closeIfAsked();
    };
    textRich->SaveFile(path, RichTextBox::rtfText, done);
}

void frmEdit::closeIfAsked()
{
    // Closing waited for a load or save to end: ask again now.
    if (m_closeAfterLoad && !textRich->loading() && !textRich->saving()) {
        m_closeAfterLoad = false;
        close();
    }
}

void frmEdit::setDocumentFile(const QString& path)
{
    // The text is now the file's (or a new document's): a record starts afresh.
    if (path.isEmpty())
        journal->startUntitled();
    else if (!textRich->diskState().known)
        journal->startNewFile(path);
    else
        journal->startFile(path);
    strFileName = path;
    RefreshCaption();
    SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
}

void frmEdit::AskToSaveChanges(std::function<void(bool)> then)
{
    if (!textRich->Modified()) {
        then(true);
        return;
    }
    switch (filemessages::askToSaveChanges()) {
    case filemessages::SaveChanges::Save:
        // A cancelled or failed save leaves the text changed, and stops the caller.
        saveCommand(false, [this, then](bool) { then(!textRich->Modified()); });
        return;
    case filemessages::SaveChanges::Discard:
        then(true);
        return;
    case filemessages::SaveChanges::Cancel:
        break;
    }
    then(false);
}

bool frmEdit::AskToSaveChanges()
{
    // A save in the background tells its end too late for this caller, which stops.
    const auto answer = std::make_shared<std::optional<bool>>();
    AskToSaveChanges([answer](bool goOn) { *answer = goOn; });
    return answer->value_or(false);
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
        const qint64 at = textRich->widget()->caret();
        loadDocument(strFileName, [this, at](const FileResult& r) {
            if (r.ok()) {
                journal->startFile(strFileName);
                textRich->widget()->setCaret(std::min(at, textRich->widget()->buffer().size()));
                SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
            } else if (r.kind != FileResult::Kind::Cancelled) {
                filemessages::showOpenFailure(strFileName, r);
            }
        });
    }
    m_checkingDisk = false;
}
