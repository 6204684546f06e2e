/*
 * Reads whole regular files into memory and notes enough about each to tell later whether the one
 * on disk has changed. readAll() checks kind and size by path, checks the kind again on the opened
 * descriptor, and can fill a DiskState with the stamp and a hash of the content. changedSince()
 * compares such a state with a fresh stat() and reads the file again only when the stamp leaves
 * the answer open. The rest works out paths, explains refusals in Japanese and holds one write
 * hook for the whole program.
 */
#include "text/FileAccess.h"

#include "text/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileaccess {

using detail::Doing;
using detail::Fd;
using detail::nativePath;
using detail::notARegularFile;
using detail::reason;

namespace {

FileResult readFailed(QString why)
{
    return FileResult::error(FileResult::Kind::ReadFailed, std::move(why));
}

} // namespace

// Why a file of this kind is not opened, or "" for a regular file.
QString detail::notARegularFile(mode_t mode)
{
    // An empty string means the file may be opened; callers test for just that.
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("フォルダーはファイルとして開けません。");
    if (S_ISFIFO(mode))
        return QStringLiteral("名前付きパイプ (FIFO) は、通常のファイルではないため開けません。");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("デバイスは、通常のファイルではないため開けません。");
    if (S_ISSOCK(mode))
        return QStringLiteral("ソケットは、通常のファイルではないため開けません。");
    return QStringLiteral("通常のファイルではないため開けません。");
}

bool DiskState::sameStamp(const DiskState& o) const
{
    // The content hash is left out, as stateOf() does not compute one.
    return known == o.known && device == o.device && inode == o.inode && size == o.size &&
           modifiedNs == o.modifiedNs && changedNs == o.changedNs;
}

QString absolutePath(const QString& path)
{
    if (path.startsWith(u'/'))
        return path;
    const QString here = QDir::currentPath();
    // Joins text only: links and ".." stay as they are. The test avoids a double slash when the
    // current folder is "/".
    return here.endsWith(u'/') ? here + path : here + u'/' + path;
}

// Resolves links in the folder but not in the last name, so a file that is itself a link keeps its
// own path: with /tmp/l linked to /data, /tmp/l/a.txt becomes /data/a.txt. The file need not
// exist, but its folder must; where resolving fails, the plain absolute path is returned.
QString resolvedPath(const QString& path)
{
    const QString full = absolutePath(path);
    QString why;
    const QByteArray native = nativePath(full, &why);
    const QByteArray name = detail::nameOf(native);
    if (native.isEmpty() || name.isEmpty() || name == "." || name == "..")
        return full;
    // realpath() needs room for PATH_MAX bytes when given a buffer.
    char resolved[PATH_MAX];
    if (!::realpath(detail::folderOf(native).constData(), resolved))
        return full;
    const QByteArray folder(resolved);
    // Under the root the folder already ends in a slash, and adding another would give "//name".
    return QFile::decodeName(folder == "/" ? '/' + name : folder + '/' + name);
}

FileResult tooLarge(qint64 size)
{
    QLocale c = QLocale::c();
    c.setNumberOptions({}); // with thousands separators
    return FileResult::error(
        FileResult::Kind::TooLarge,
        QStringLiteral(
            "ファイルが大きすぎて開けません (%1 バイト)。開けるのは %2 バイト "
            "(約 2 GB) までです。文書の中の文字の位置を 32 ビットの整数で数えるためです。")
            .arg(c.toString(size), c.toString(kLargestFile)));
}

namespace {

qint64 availableMemory()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : info.readAll().split('\n')) {
        // The label is 13 characters long and the figure is in kB: "MemAvailable: 2048 kB" gives
        // 2097152 bytes.
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

FileResult fitsInMemory(qint64 fileSize, qint64 needed)
{
    const qint64 available = availableMemory();
    // Where the available memory is unknown (-1), the file is let through rather than refused.
    if (available < 0 || needed <= available)
        return FileResult::success();
    // Rounds up to units of 2^20 bytes, so 1 byte shows as 1 and 1048577 bytes as 2.
    const auto mb = [](qint64 n) { return QString::number((n + (1 << 20) - 1) >> 20); };
    return FileResult::error(
        FileResult::Kind::TooLarge,
        QStringLiteral("メモリが足りないため開けません (%1 MB のファイル)。開くには約 %2 MB "
                       "のメモリが必要ですが、使えるのは約 %3 MB です。")
            .arg(mb(fileSize), mb(needed), mb(std::max<qint64>(0, available))));
}

FileResult readAll(const QString& path, QByteArray& bytes, DiskState* state)
{
    QString why;
    const QByteArray native = nativePath(path, &why);
    if (native.isEmpty())
        return readFailed(why.isEmpty() ? reason(ENOENT, Doing::Reading, native) : why);
    // The kind is known before the file is opened: opening a device or a pipe may wait,
    // or do something to the device.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return readFailed(reason(errno, Doing::Reading, native));
    if (QString odd = notARegularFile(st.st_mode); !odd.isEmpty())
        return readFailed(odd);
    if (st.st_size > kLargestFile)
        return tooLarge(st.st_size);

    // The path may lead to something else since stat(): O_NONBLOCK keeps a pipe from blocking the
    // open, O_NOCTTY keeps a terminal from becoming the controlling one. O_CLOEXEC keeps the
    // descriptor out of programs started later.
    const Fd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return readFailed(reason(errno, Doing::Reading, native));
    // It may have been replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        return readFailed(reason(errno, Doing::Reading, native));
    if (QString odd = notARegularFile(st.st_mode); !odd.isEmpty())
        return readFailed(odd);
    // The limit is passed on as well, because the file can grow after its size was checked. The
    // byte count is taken before clear(), as the message needs it.
    if (const int err = detail::readToEnd(fd.get(), bytes, st.st_size, kLargestFile)) {
        const qint64 size = bytes.size();
        bytes.clear();
        return err == EFBIG ? tooLarge(size) : readFailed(reason(err, Doing::Reading, native));
    }
    if (state) {
        ::fstat(fd.get(), &st);
        *state = detail::stateFrom(st);
        ContentHash hash;
        hash.add(bytes);
        state->contentHash = hash.value();
    }
    return FileResult::success();
}

// The hash depends on the bytes and their order, not on how they are split over calls. If kBlock
// were 4, "ab" then "cdef" would fill the pending block to "abcd", hash it and keep "ef", just as
// "abcdef" in one call.
void ContentHash::add(QByteArrayView bytes)
{
    m_total += bytes.size();
    if (!m_pending.isEmpty()) {
        const qsizetype take = std::min(kBlock - m_pending.size(), bytes.size());
        m_pending += bytes.first(take);
        bytes = bytes.sliced(take);
        // The block is still not full and all of the input is in it; going on would overwrite it
        // below.
        if (m_pending.size() < kBlock)
            return;
        m_seed = qHash(QByteArrayView(m_pending), m_seed);
        m_pending.clear();
    }
    for (; bytes.size() >= kBlock; bytes = bytes.sliced(kBlock))
        m_seed = qHash(bytes.first(kBlock), m_seed);
    // Less than a block is left, copied because the caller's bytes may be gone by the next call.
    m_pending = bytes.toByteArray();
}

size_t ContentHash::value() const
{
    // Mixes in the unfinished block without changing any member, so more can be added afterwards.
    // qHash() may differ between Qt versions, so the value is not one to store.
    return qHashMulti(m_seed, QByteArrayView(m_pending), m_total);
}

DiskState stateOf(const QString& path)
{
    QString why;
    const QByteArray native = nativePath(path, &why);
    struct stat st {};
    // An unreachable path gives a default state, which changedSince() takes as no file there.
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0)
        return {};
    return detail::stateFrom(st);
}

Absence absenceOf(const QString& path)
{
    QString why;
    const QByteArray native = nativePath(path, &why);
    struct stat st {};
    // errno is read only after stat() has failed. Other errors, such as a denied permission, do
    // not prove the file absent and give None.
    if (native.isEmpty() || ::stat(native.constData(), &st) == 0 || errno != ENOENT)
        return Absence::None;
    if (::stat(detail::folderOf(native).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Absence::File : Absence::None;
    // errno is now that of the folder's stat(): for /a/b.txt, a missing /a gives Folder, while an
    // existing /a has given File above.
    return errno == ENOENT ? Absence::Folder : Absence::None;
}

Change changedSince(const QString& path, const DiskState& state)
{
    const DiskState now = stateOf(path);
    // No file was known before, so one that is there now is the change.
    if (!state.known)
        return !now.known ? Change::None : now.regular ? Change::Changed : Change::NotAFile;
    if (!now.known)
        return Change::Gone;
    if (!now.regular)
        return Change::NotAFile;
    // A file replaced by another of the same size still shows here by its inode.
    if (now.device != state.device || now.inode != state.inode || now.size != state.size ||
        now.modifiedNs != state.modifiedNs)
        return Change::Changed;
    if (now.changedNs == state.changedNs)
        return Change::None;
    // Something changed the inode: its permissions, its links, or its content with the
    // modification time set back. Only the content matters here.
    QByteArray bytes;
    DiskState read;
    // Needs a state whose hash came from readAll(). A file that can no longer be read counts as
    // changed. The state passed in is not updated, so after a mere change of permissions each call
    // reads the file again until the caller takes a new state.
    if (!readAll(path, bytes, &read).ok())
        return Change::Changed;
    return read.contentHash == state.contentHash ? Change::None : Change::Changed;
}

namespace {
WriteHook& theWriteHook()
{
    // Created on first use, so it is ready even for code that runs during static initialisation.
    static WriteHook hook;
    return hook;
}
} // namespace

void setWriteHook(WriteHook hook)
{
    theWriteHook() = std::move(hook);
}

const WriteHook& writeHook()
{
    // A reference to the one hook, so a later setWriteHook() shows through it.
    return theWriteHook();
}

} // namespace fileaccess
