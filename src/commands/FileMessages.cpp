/*
 * Turns the questions and failures of opening, saving, printing and recovery into Japanese message
 * boxes, and the button pressed into a bool or SaveChanges for the caller to branch on. Nothing
 * here changes the document or a file; the caller acts on the answer. Open, save and print
 * failures share one helper, which puts the FileResult's reason under the sentence.
 */
#include "commands/FileMessages.h"

#include "dialogs/Prompts.h"

#include <QPrinter>

namespace filemessages {
namespace {

const QString kTitle = QStringLiteral("Mossline");

void showFailure(const QString& what, const FileResult& r)
{
    Prompts::current().MsgBox(what + u'\n' + r.reason, mb::OKOnly + mb::Exclamation, kTitle);
}

} // namespace

SaveChanges askToSaveChanges()
{
    switch (Prompts::current().MsgBox(QStringLiteral("変更内容を保存しますか？"),
                                      mb::YesNoCancel + mb::Exclamation, kTitle)) {
    case mb::IDYES:
        return SaveChanges::Save;
    case mb::IDNO:
        return SaveChanges::Discard;
    // Anything but a clear Yes or No counts as Cancel, so the text is neither saved nor dropped
    // and the waiting command stops.
    default:
        return SaveChanges::Cancel;
    }
}

bool confirmNew()
{
    const int answer =
        Prompts::current().MsgBox(QStringLiteral("編集中のデータを破棄しますか？"),
                                  mb::YesNo + mb::Question, QStringLiteral("新規作成"));
    // Closed because the program is ending: the text stays, for its record.
    return answer != mb::IDNO && !Prompts::ending();
}

bool confirmOverwriteChanged(const QString& path, bool gone)
{
    const QString prompt =
        gone ? QStringLiteral("「%1」は、読み込んだ後に削除または移動されました。\n保存しますか？")
             : QStringLiteral("「%1」は、読み込んだ後にほかのプログラムで変更されました。\n"
                              "上書きしますか？");
    // Overwriting throws the other program's text away: Enter keeps it.
    const int style = mb::YesNo + mb::Exclamation + (gone ? 0 : mb::DefaultButton2);
    return Prompts::current().MsgBox(prompt.arg(path), style, kTitle) == mb::IDYES;
}

bool confirmReloadChanged(const QString& path)
{
    const QString prompt = QStringLiteral("「%1」は、ほかのプログラムで変更されました。\n"
                                          "編集中の内容を破棄して、読み込み直しますか？")
                               .arg(path);
    // Yes throws the edits away: Enter keeps them.
    return Prompts::current().MsgBox(prompt, mb::YesNo + mb::Question + mb::DefaultButton2,
                                     kTitle) == mb::IDYES;
}

void showOpenFailure(const QString& path, const FileResult& r)
{
    showFailure(QStringLiteral("「%1」を開けませんでした。").arg(path), r);
}

void showSaveFailure(const QString& path, const FileResult& r)
{
    showFailure(QStringLiteral("「%1」に保存できませんでした。").arg(path), r);
}

// saveTo asks this only for an Unencodable result while the format is not yet UTF-8. A No ends the
// save with no further message, so the prompt itself must carry the reason.
bool offerUtf8(const QString& path, const FileResult& r)
{
    // Both values go into one arg call: a "%2" inside the path is then not taken for a
    // placeholder.
    const QString prompt = QStringLiteral("「%1」に保存できませんでした。\n%2\n\n"
                                          "代わりにUTF-8で保存しますか？")
                               .arg(path, r.reason);
    return Prompts::current().MsgBox(prompt, mb::YesNo + mb::Exclamation, kTitle) == mb::IDYES;
}

void showPrintFailure(const QPrinter& printer, const FileResult& r)
{
    // A printer set to write to a file is named by that file, otherwise by its printer name.
    const QString target =
        printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    showFailure(QStringLiteral("「%1」に印刷できませんでした。").arg(target), r);
}

void showRecordFailure(const QString& folder, const QString& why)
{
    // %3 is the line break after why; with why empty both vanish, leaving no blank line.
    Prompts::current().MsgBox(
        QStringLiteral("保存していない文章を復元用に記録できません (%1)。\n%2%3"
                       "プログラムが異常終了すると、保存していない文章は失われます。"
                       "こまめに保存してください。")
            .arg(folder, why, why.isEmpty() ? QString() : QStringLiteral("\n")),
        mb::OKOnly + mb::Exclamation, kTitle);
}

} // namespace filemessages
