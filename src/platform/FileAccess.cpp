/*
 * Reads and writes whole files as bytes, turning a failure into a FileResult with a Japanese
 * message for the user. Both functions turn away a folder before opening anything. Writing goes
 * through QSaveFile, so an existing file keeps its old contents until commit() succeeds; when a
 * step fails, the helpers look at the path again to find a reason to report.
 */
#include "platform/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace fileaccess {
namespace {

QString folderProblem(const QFileInfo& info)
{
    const QFileInfo dir(info.absolutePath());
    if (!dir.exists() || !dir.isDir())
        return QStringLiteral("保存先のフォルダーがありません。");
    if (!dir.isWritable())
        return QStringLiteral("保存先のフォルダーに書き込む権限がありません。");
    return {};
}

// The first match wins: a missing folder is reported even if err says the disk is full, since err
// counts only once the path shows no problem.
QString writeReason(const QString& path, QFileDevice::FileError err)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("同じ名前のフォルダーがあります。");
    if (QString why = folderProblem(info); !why.isEmpty())
        return why;
    // A file that does not exist yet is not writable either; without exists(), every new file
    // would be reported as a permission problem.
    if (info.exists() && !info.isWritable())
        return QStringLiteral("ファイルに書き込む権限がありません。");
    if (err == QFileDevice::ResourceError)
        return QStringLiteral("ディスクの空き容量が足りません。");
    return QStringLiteral("ファイルに書き込めませんでした。");
}

} // namespace

FileResult readAll(const QString& path, QByteArray& bytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FileResult::error(FileResult::Kind::ReadFailed,
                                 QStringLiteral("ファイルが見つかりません。"));
    if (info.isDir())
        return FileResult::error(FileResult::Kind::ReadFailed,
                                 QStringLiteral("フォルダーはファイルとして開けません。"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const bool denied = file.error() == QFileDevice::OpenError && !info.isReadable();
        return FileResult::error(FileResult::Kind::ReadFailed,
                                 denied ? QStringLiteral("ファイルを読む権限がありません。")
                                        : QStringLiteral("ファイルを開けませんでした。"));
    }
    bytes = file.readAll();
    // readAll() has no failure value of its own, so error() has to be asked; bytes may by then
    // hold part of the file.
    if (file.error() != QFileDevice::NoError)
        return FileResult::error(FileResult::Kind::ReadFailed,
                                 QStringLiteral("ファイルを読み込めませんでした。"));
    return FileResult::success();
}

FileResult writeAll(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo(path).isDir())
        return FileResult::error(FileResult::Kind::WriteFailed,
                                 QStringLiteral("同じ名前のフォルダーがあります。"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return FileResult::error(FileResult::Kind::WriteFailed, writeReason(path, file.error()));
    if (file.write(bytes) != bytes.size()) {
        // Kept before cancelWriting(), which sets an error of its own and would hide a full disk
        // from writeReason().
        const auto err = file.error();
        file.cancelWriting();
        return FileResult::error(FileResult::Kind::WriteFailed, writeReason(path, err));
    }
    if (!file.commit())
        return FileResult::error(FileResult::Kind::WriteFailed, writeReason(path, file.error()));
    return FileResult::success();
}

} // namespace fileaccess
