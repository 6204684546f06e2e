// A save that rewrote a file in place and was cut short (the program was killed) leaves the
// file part new, part old, and the old content in a hidden copy: the next start offers it.
#include "app/frmEdit.h"
#include "dialogs/Prompts.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "recovery/Journal.h"
#include "recovery/RecordStore.h"
#include "text/FileAccess.h"
#include "text/LineEnds.h"
#include "text/RewriteNote.h"

#include <QFile>

namespace {

const QString kTitle = QStringLiteral("Mossline");
// The buttons of the question, in this order.
const QString kOpen = QStringLiteral("元の内容を開く");
const QString kLater = QStringLiteral("あとで決める");
const QString kDelete = QStringLiteral("控えを削除する");
constexpr int kOpenButton = 0;
constexpr int kDeleteButton = 2;

QString question(const fileaccess::InterruptedRewrite& cut)
{
    return QStringLiteral("前回、次のファイルを保存している途中でプログラムが終わりました。"
                          "ファイルは新しい内容と元の内容が混ざっているおそれがあります。\n\n%1\n\n"
                          "元の内容の控えが残っています:\n%2\n\n"
                          "「元の内容を開く」と、控えの内容をこのファイルの保存されていない"
                          "文章として開きます (保存すると、ファイルは元の内容に戻ります)。"
                          "「控えを削除する」と、ファイルは今のままで、元の内容は戻せなく"
                          "なります。「あとで決める」か Esc では控えを残し、次の起動時に"
                          "もう一度たずねます。")
        .arg(cut.file(), cut.copy());
}

// Read as a file is opened: anything but a regular file (a pipe put there since) is
// refused at once, without waiting for it.
bool sameBytes(const QString& path, const QByteArray& bytes)
{
    QByteArray now;
    return fileaccess::stateOf(path).size == bytes.size() && fileaccess::readAll(path, now).ok() &&
           now == bytes;
}

} // namespace

// From the start on, each save that rewrites a file in place leaves its note in the record
// folder; the notes of saves cut short before are offered here, one after the other.
bool frmEdit::OfferInterruptedSaves()
{
    const QString folder = recovery::defaultFolder();
    fileaccess::setRewriteNoteFolder(recovery::prepareFolder(folder) ? folder : QString());
    if (Prompts::ending() || textRich->loading() || textRich->saving())
        return false;
    for (fileaccess::InterruptedRewrite& cut : fileaccess::InterruptedRewrite::find(folder)) {
        QByteArray old;
        const bool intact = cut.readCopy(old);
        // A copy that is gone leaves nothing to offer; one that was changed since is left
        // alone.
        if (!intact && !QFile::exists(cut.copy()))
            cut.remove();
        if (!intact)
            continue;
        // Cut short before it wrote anything, or after it put the old content back: the
        // file is whole, and the copy is of no more use.
        if (sameBytes(cut.file(), old)) {
            cut.remove();
            continue;
        }
        const int answer = Prompts::current().Choose(question(cut), kTitle, mb::Exclamation,
                                                     {kOpen, kLater, kDelete}, kOpenButton);
        if (Prompts::ending())
            return false;
        if (answer == kDeleteButton)
            cut.remove();
        if (answer != kOpenButton)
            continue;
        if (!AskToSaveChanges())
            return false;
        QString why;
        const std::optional<codec::Decoded> decoded = codec::decode(old, &why);
        const FileResult r = decoded ? textRich->restoreText(codec::joinLineEnds(*decoded),
                                                             decoded->format, cut.file(), {})
                                     : FileResult::error(FileResult::Kind::Undecodable, why);
        if (!r.ok()) {
            Prompts::current().MsgBox(QStringLiteral("元の内容の控えを開けませんでした。\n%1\n\n"
                                                     "控えは次の名前で残してあります:\n%2")
                                          .arg(r.reason, cut.copy()),
                                      mb::OKOnly + mb::Exclamation, kTitle);
            continue;
        }
        TookRestoredText(cut.file());
        cut.remove();
        return true;
    }
    return false;
}
