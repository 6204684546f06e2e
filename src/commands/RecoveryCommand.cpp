#include "app/frmEdit.h"
#include "dialogs/Prompts.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "recovery/Journal.h"
#include "recovery/Record.h"
#include "recovery/RecordStore.h"

#include <QLocale>

namespace {

const QString kTitle = QStringLiteral("Mossline");
// The buttons of the question, in this order.
const QString kRestore = QStringLiteral("復元する");
const QString kLater = QStringLiteral("あとで決める");
const QString kDiscard = QStringLiteral("破棄する");
constexpr int kRestoreButton = 0;
constexpr int kDiscardButton = 2;

// Whether the file the record was made from is still as it was then.
bool fileUnchanged(const recovery::RecordContents& record)
{
    // An untitled text, or a record without a stored identity, has nothing to compare and counts
    // as not unchanged.
    if (record.header.path.isEmpty() || !record.identity)
        return false;
    // The stat comes first, so a file that is gone or plainly different is not read at all.
    const std::optional<recovery::FileIdentity> now = recovery::statIdentity(record.header.path);
    if (!now || !now->sameStat(*record.identity))
        return false;
    const std::optional<recovery::FileIdentity> read = recovery::readIdentity(record.header.path);
    // The stat is compared again with the one taken at the read, which catches a change between
    // the two calls; the hash catches new content under the same stat.
    return read && read->sameStat(*record.identity) && read->hash == record.identity->hash;
}

QString question(const recovery::RecordContents& record, const recovery::Replayed& replayed,
                 bool sameFile, const QDateTime& when)
{
    QString prompt = QStringLiteral("前回保存されなかった文章があります。復元しますか？\n\n");
    prompt += record.header.path.isEmpty() ? QStringLiteral("無題") : record.header.path;
    prompt += QStringLiteral("（%1）").arg(
        QLocale(QLocale::Japanese)
            .toString(when.toLocalTime(), QStringLiteral("yyyy/MM/dd HH:mm")));
    if (!record.header.path.isEmpty() && !sameFile)
        prompt += QStringLiteral("\n\nファイルはその後変更されているか、なくなっています。"
                                 "文章は無題の文書として開きます。");
    if (replayed.tailLost)
        prompt += QStringLiteral("\n\n記録の終わりが壊れていたため、最後の編集の一部は"
                                 "戻りません。");
    prompt += QStringLiteral("\n\n「あとで決める」か Esc では記録を残し、次の起動時にもう一度"
                             "たずねます。「破棄する」と文章は戻せなくなります。");
    return prompt;
}

void reportUnreadable(recovery::RecordFile& file, const QString& why)
{
    // Set aside before the message is built, because the message gives the new name; when that
    // comes back empty, the line about it is left out.
    const QString aside = file.setAside();
    QString prompt = QStringLiteral("前回保存されなかった文章の記録を読めませんでした。\n") + why;
    if (!aside.isEmpty())
        prompt += QStringLiteral("\n\n記録は次の名前で残してあります:\n") + aside;
    Prompts::current().MsgBox(prompt, mb::OKOnly + mb::Exclamation, kTitle);
}

} // namespace

// 復元する shows a record's text as it was (changed, so that Save writes it, with the caret
// where it was), 破棄する deletes the record, and あとで決める, Esc or closing the box keep
// it for the next start. A record that cannot be read is reported and kept aside.
bool frmEdit::OfferRecoveredText()
{
    if (textRich->loading() || textRich->saving())
        return false;
    QString refused;
    std::vector<recovery::Orphan> found = recovery::orphans(recovery::defaultFolder(), &refused);
    // A folder that cannot hold records now cannot hold this session's either.
    if (!refused.isEmpty())
        journal->tellFailure(refused);
    for (recovery::Orphan& orphan : found) {
        recovery::RecordFile& file = *orphan.file;
        recovery::RecordContents record = recovery::parse(file);
        if (record.clone)
            recovery::attachClone(record, file.readBase(record.clone->size));
        const recovery::Replayed replayed = recovery::replay(record);
        if (!replayed.ok) {
            reportUnreadable(file, replayed.problem);
            continue;
        }
        // Nothing was typed after the start: nothing to lose.
        if (record.edits.empty()) {
            file.remove();
            continue;
        }
        const bool sameFile = fileUnchanged(record);
        // Enter restores: the answer that loses nothing.
        const int answer = Prompts::current().Choose(
            question(record, replayed, sameFile, orphan.lastWritten), kTitle, mb::Question,
            {kRestore, kLater, kDiscard}, kRestoreButton);
        // Unanswered because the program is ending: the records stay for the next start.
        if (Prompts::ending())
            return false;
        if (answer == kDiscardButton)
            file.remove();
        if (answer != kRestoreButton)
            continue;
        if (!AskToSaveChanges())
            return false;
        const QString path = sameFile ? record.header.path : QString();
        if (const FileResult r = textRich->restoreText(replayed.text, record.header.format, path,
                                                       replayed.ownSeparators);
            !r.ok()) {
            reportUnreadable(file, r.reason);
            continue;
        }
        if (record.caret)
            textRich->setSelection({record.caret->anchor, record.caret->position});
        TookRestoredText(path);
        file.remove();
        return true;
    }
    return false;
}

void frmEdit::TookRestoredText(const QString& path)
{
    strFileName = path;
    RefreshCaption();
    SendMessageA(textRich->hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
    journal->startRestored(strFileName);
}

void frmEdit::SaveRecoveryRecord(bool keep)
{
    if (keep)
        journal->keepOnExit();
    else
        journal->sync();
}
