#include "text/FileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace fileaccess {
namespace {

QString folderProblem(const QFileInfo& info)
{
    const QFileInfo dir(info.absolutePath());
    if (dir.exists() && !dir.isDir())
        return QStringLiteral("保存先のフォルダーと同じ名前のファイルがあります。");
    if (!dir.exists())
        return QStringLiteral("保存先のフォルダーがありません。");
    if (!dir.isWritable())
        return QStringLiteral("保存先のフォルダーに書き込む権限がありません。");
    return {};
}

// The system's reason behind a failed open or write, when it is one of those named
// below; 0 otherwise. The file reports it only as the system's text.
int systemError(const QFileDevice& file)
{
    const QString said = file.errorString();
    for (const int e : {EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EFBIG})
        if (said.contains(qt_error_string(e)))
            return e;
    return 0;
}

QString writeReason(const QString& path, const QFileDevice& file)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("同じ名前のフォルダーがあります。");
    if (QString why = folderProblem(info); !why.isEmpty())
        return why;
    const int sys = systemError(file);
    const bool denied = sys == EACCES || sys == EPERM;
    if (info.exists() && (denied || !info.isWritable()))
        return QStringLiteral("ファイルに書き込む権限がありません。");
    if (denied)
        return QStringLiteral("保存先のフォルダーに書き込む権限がありません。");
    if (sys == EROFS)
        return QStringLiteral("読み取り専用の場所には保存できません。");
    if (sys == ENOSPC || sys == EDQUOT || sys == EFBIG ||
        file.error() == QFileDevice::ResourceError)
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
        return FileResult::error(FileResult::Kind::WriteFailed, writeReason(path, file));
    if (file.write(bytes) != bytes.size()) {
        const QString why = writeReason(path, file);
        file.cancelWriting();
        return FileResult::error(FileResult::Kind::WriteFailed, why);
    }
    if (!file.commit())
        return FileResult::error(FileResult::Kind::WriteFailed, writeReason(path, file));
    return FileResult::success();
}

} // namespace fileaccess
