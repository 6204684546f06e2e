/*
 * Reads and writes files through POSIX descriptors, and words a failed call's errno as a Japanese
 * sentence for the user. The I/O functions hand back 0 or an errno and word nothing themselves;
 * reason() takes such a number with the path and looks up figures such as free space at that
 * moment. Both readToEnd() and readRange() put large reads through readStretches(), which spreads
 * them over threads. Between calls the descriptor's own offset carries over: readToEnd() starts
 * from it and moves it, while readRange() leaves it alone.
 */
#include "text/FileSystem.h"

#include "text/Parallel.h"

#include <QFile>
#include <QLocale>
#include <QStorageInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fileaccess::detail {
namespace {

// Units are powers of 1024, and the C locale keeps the decimal point a dot whatever the user's
// locale: 1023 stays in bytes, 1536 gives "1.5 KB".
QString sizeText(qint64 n)
{
    if (n < 1024)
        return QStringLiteral("%1 バイト").arg(n);
    if (n < (1 << 20))
        return QLocale::c().toString(double(n) / 1024, 'f', 1) + QStringLiteral(" KB");
    return QLocale::c().toString(double(n) / (1 << 20), 'f', 1) + QStringLiteral(" MB");
}

QString diskFull(const QByteArray& path, qint64 needed)
{
    QString out = QStringLiteral("ディスクの空き容量が足りません。");
    // The folder is asked, not the file, since the file may not exist yet when saving fails.
    const QStorageInfo disk(QFile::decodeName(folderOf(path)));
    // The figures are left out when the volume can't be queried or the caller gave no size; the
    // sentence before them stands without them.
    if (disk.isValid() && needed > 0)
        out += QStringLiteral("(必要: %1、空き: %2)")
                   .arg(sizeText(needed), sizeText(disk.bytesAvailable()));
    return out;
}

// ENAMETOOLONG covers both one name over the folder's limit and a whole path over the system's, so
// the name is measured first and the path is blamed otherwise. Lengths are in bytes: 100 kana in
// UTF-8 are 300, over a limit of 255.
QString nameTooLong(const QByteArray& path)
{
    const QByteArray name = nameOf(path);
    // pathconf() gives -1 on failure or where there is no limit, hence the test for a positive
    // value below.
    const long limit = pathconf(folderOf(path).constData(), _PC_NAME_MAX);
    if (limit > 0 && name.size() > limit)
        return QStringLiteral(
                   "ファイル名が長すぎます (%1 バイト。この場所の上限は %2 バイトです)。")
            .arg(name.size())
            .arg(limit);
    return QStringLiteral("パスが長すぎます (%1 バイト)。").arg(path.size());
}

// From this size on a file is read in stretches, all at once, a thread each: copying
// from the system's cache is then no longer the work of one core.
constexpr qint64 kStretchesFrom = 8 << 20;
constexpr qint64 kStretch = 4 << 20;

// Reads the size bytes of fd from offset start into out, with a read at each stretch's
// own offset. Answers how many bytes from the start came in order (fewer when the file is
// shorter now), or the error of the first stretch that failed, negated.
qint64 readStretches(int fd, off_t start, char* out, qint64 size)
{
    // Rounded up, so the last stretch may be short: 9 MiB makes three, of 4, 4 and 1 MiB. A size
    // of 0 makes none, and the result is 0.
    const int count = int((size + kStretch - 1) / kStretch);
    std::vector<qint64> got(static_cast<size_t>(count));
    std::vector<int> errors(static_cast<size_t>(count));
    const auto lengthOf = [&](int i) { return std::min(kStretch, size - i * kStretch); };
    // Each job writes its own part of out and its own slots in got and errors, so no lock is
    // needed. forEach() returns once the jobs begun have ended, so the references captured here
    // stay valid.
    codec::parallel::forEach(count, [&](int i) {
        const qint64 from = i * kStretch;
        const qint64 length = lengthOf(i);
        qint64 done = 0;
        while (done < length) {
            const ssize_t n =
                ::pread(fd, out + from + done, size_t(length - done), start + off_t(from + done));
            if (n < 0 && errno == EINTR)
                continue;
            // errno belongs to the thread, so it must be saved here for the caller's thread to see
            // it.
            if (n < 0)
                errors[size_t(i)] = errno;
            if (n <= 0)
                break;
            done += n;
        }
        got[size_t(i)] = done;
    });
    // Bytes after a gap don't count. If 10 MiB were asked for and the file now has 5, the
    // stretches got 4, 1 and 0 MiB: the sum stops after the second, at 5.
    qint64 have = 0;
    for (int i = 0; i < count; ++i) {
        if (errors[size_t(i)] != 0)
            return -errors[size_t(i)];
        have += got[size_t(i)];
        if (got[size_t(i)] < lengthOf(i))
            break;
    }
    return have;
}

} // namespace

// "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d", so the result can be handed to
// a system call as it is.
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) takes the whole path; a path ending in a
    // slash gives an empty name.
    return path.mid(path.lastIndexOf('/') + 1);
}

int readToEnd(int fd, QByteArray& out, qint64 sizeHint, qint64 limit)
{
    out.clear();
    // Capped by limit so that a huge hint can't reserve more than may be read; the extra byte is
    // for the read that finds the end.
    if (sizeHint > 0)
        out.reserve(std::min(sizeHint, limit) + 1);
    // A pipe has no offset, so lseek() fails and the loop below does all the reading. What counts
    // is the part still ahead: a hint of 8 MiB at offset 1 MiB leaves 7, too little for stretches.
    if (const off_t start = ::lseek(fd, 0, SEEK_CUR);
        start >= 0 && sizeHint - start >= kStretchesFrom && sizeHint - start <= limit) {
        out.resize(sizeHint - start);
        const qint64 have = readStretches(fd, start, out.data(), out.size());
        if (have < 0) {
            out.clear();
            return int(-have);
        }
        // pread() left the offset at start; without the seek that follows, the loop would append
        // the same bytes a second time.
        out.resize(have);
        // What the file holds beyond (if it grew) comes as below.
        if (::lseek(fd, start + off_t(have), SEEK_SET) < 0)
            return errno;
    }
    constexpr qint64 kPiece = 1 << 20;
    for (;;) {
        const qsizetype have = out.size();
        // Fill the room reserved first: a file of the size it reported then needs one more
        // read of one byte to see its end, and no second buffer.
        const qint64 left = out.capacity() - have;
        const qint64 room = left > 0 ? left : kPiece;
        // One byte over limit is allowed so that an exact fit can be told from an excess. With
        // limit 100 and 100 bytes held, one more is asked for: getting none returns 0, getting it
        // makes 101, and the next round wants 0 and returns EFBIG.
        const qint64 want = std::min(room, limit + 1 - have);
        if (want <= 0)
            return EFBIG;
        out.resize(have + want);
        const ssize_t got = ::read(fd, out.data() + have, size_t(want));
        if (got < 0) {
            const int err = errno;
            // Drops the room added for this read, so out holds just the bytes that came, whether
            // the read is retried or the error returned.
            out.resize(have);
            if (err == EINTR)
                continue;
            return err;
        }
        out.resize(have + got);
        if (got == 0)
            return 0;
    }
}

int readRange(int fd, qint64 offset, qint64 size, QByteArray& out)
{
    out.resize(size);
    const qint64 have = readStretches(fd, off_t(offset), out.data(), size);
    if (have < 0) {
        out.clear();
        return int(-have);
    }
    out.truncate(have);
    return 0;
}

int writeFully(int fd, QByteArrayView bytes, qint64 offset, qint64* done)
{
    qsizetype put = 0;
    int err = 0;
    while (put < bytes.size()) {
        size_t n = size_t(bytes.size() - put);
        // The hook may shorten a write or fail it with a negated errno. It is asked again on each
        // round, with the bytes still left.
        if (const WriteHook& hook = writeHook()) {
            const qint64 allowed = hook(fd, qint64(n));
            if (allowed < 0) {
                err = int(-allowed);
                break;
            }
            n = std::min(n, size_t(allowed));
        }
        const ssize_t got = n == 0       ? 0
                            : offset < 0 ? ::write(fd, bytes.data() + put, n)
                                         : ::pwrite(fd, bytes.data() + put, n, offset + put);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            err = errno;
            break;
        }
        // Zero bytes with more to write counts as a full disk, also when the hook allowed 0; going
        // on could loop forever.
        if (got == 0) {
            err = ENOSPC;
            break;
        }
        put += got;
    }
    if (done)
        *done = put;
    return err;
}

DiskState stateFrom(const struct stat& st)
{
    DiskState s;
    s.known = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.regular = S_ISREG(st.st_mode);
    s.size = st.st_size;
    // Seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005 and changes
    // within a second still show.
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

QString reason(int err, Doing doing, const QByteArray& path, qint64 needed)
{
    const bool reading = doing == Doing::Reading;
    switch (err) {
    case ENOENT:
        return reading ? QStringLiteral("ファイルが見つかりません。")
                       : QStringLiteral("保存先のフォルダーがありません。");
    case ENOTDIR:
        return reading ? QStringLiteral("パスの途中に、フォルダーと同じ名前のファイルがあります。")
                       : QStringLiteral("保存先のフォルダーと同じ名前のファイルがあります。");
    case EISDIR:
        return reading ? QStringLiteral("フォルダーはファイルとして開けません。")
                       : QStringLiteral("同じ名前のフォルダーがあります。");
    case EACCES:
    case EPERM:
        if (reading)
            return QStringLiteral("ファイルを読む権限がありません。");
        // Creating a file needs write permission on its folder, writing to an existing one on the
        // file itself, so the two cases name different culprits.
        return doing == Doing::Creating
                   ? QStringLiteral("保存先のフォルダーに書き込む権限がありません。")
                   : QStringLiteral("ファイルに書き込む権限がありません。");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムのため、書き込めません。");
    case ENOSPC:
        return diskFull(path, needed);
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の上限 (クォータ) を超えるため、保存できません。");
    case EFBIG:
        return QStringLiteral("この場所には、これほど大きなファイルは書き込めません。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しているため、ファイルにたどり着けません。");
    case ENAMETOOLONG:
        return nameTooLong(path);
    case ETXTBSY:
        return QStringLiteral("実行中のプログラムのファイルのため、書き込めません。");
    case EIO:
        return QStringLiteral("ディスクの読み書きに失敗しました (入出力エラー)。");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("ファイルの先にある装置が見つかりません。");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます。");
    default:
        break;
    }
    const QString what = reading ? QStringLiteral("ファイルを読み込めませんでした")
                                 : QStringLiteral("ファイルに書き込めませんでした");
    return QStringLiteral("%1 (%2)。").arg(what, QString::fromLocal8Bit(std::strerror(err)));
}

// why is written only when the result is empty because of a clash, and must then point to a
// string.
QByteArray nativePath(const QString& path, QString* why)
{
    const QByteArray native = QFile::encodeName(path);
    if (!path.contains(QChar::ReplacementCharacter))
        return native;
    // Walk the path; at each name that holds U+FFFD, look for another entry of the
    // folder whose bytes decode to the same text.
    const QStringList parts = path.split(u'/');
    // Holds the folder reached so far. An absolute path splits into an empty first part, so
    // starting empty lets the loop add the root's slash; a relative path starts from ".".
    QByteArray done = path.startsWith(u'/') ? QByteArray() : QByteArrayLiteral(".");
    for (const QString& part : parts) {
        const QByteArray bytes = QFile::encodeName(part);
        if (part.contains(QChar::ReplacementCharacter)) {
            DIR* dir = opendir(done.isEmpty() ? "/" : done.constData());
            bool clash = false;
            while (dir && !clash) {
                const dirent* entry = readdir(dir);
                if (!entry)
                    break;
                const QByteArray name(entry->d_name);
                // Equal bytes are the very name asked for, with a real U+FFFD in it, and no clash.
                // A name with the stray byte FF decodes to the same text from other bytes, and
                // that is one.
                clash = name != bytes && QFile::decodeName(name) == part;
            }
            if (dir)
                closedir(dir);
            if (clash) {
                *why = QStringLiteral("ファイル名に UTF-8 として正しくないバイトが含まれています。"
                                      "この名前では別のファイルと区別できないため、扱えません。"
                                      "ファイルの名前を変えてからお使いください。");
                return {};
            }
        }
        done += '/' + bytes;
    }
    return native;
}

} // namespace fileaccess::detail
