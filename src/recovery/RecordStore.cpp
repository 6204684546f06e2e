/*
 * Creates, locks, reads and retires record files in a private folder. create(), orphans() and the
 * path form of lockIfOrphaned() begin with openFolder(), which checks the folder and returns a
 * descriptor; files are then opened, renamed and removed relative to it, so swapping the folder's
 * name later cannot redirect them. A new record is locked under a .new name and only then renamed
 * to the name orphans() looks for. Each RecordFile owns its file descriptor, and with it the lock,
 * but shares the folder's descriptor with the records found in the same listing.
 */
#include "recovery/RecordStore.h"

#include "text/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace recovery {
namespace {

using fileaccess::detail::Fd;

// orphans() matches on this ending, so names ending in .new, .record.base or .record.damaged are
// passed over.
const QString kSuffix = QStringLiteral(".record");

// Process-wide errno that sync() reports instead of syncing; 0 lets syncs through.
std::atomic<int> g_syncFailure{0};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Makes a new directory entry (a created or renamed file) last through a power cut.
void syncFolder(int folder)
{
    ::fsync(folder);
}

// Whether users other than the owner may add, remove or rename entries of a folder: its
// group or others may write it, and no sticky bit keeps them to their own entries.
bool othersMayChange(const struct stat& st)
{
    // 0775 gives true; 0755 gives false, and so does 1777 because of its sticky bit.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// The user's message for an errno. openFolder() also passes ELOOP and ENOTDIR for conditions it
// found itself, so these need not come from a failed call.
QString folderProblem(int err, const QString& folder)
{
    switch (err) {
    case ENOENT:
        return QStringLiteral("記録用のフォルダー %1 がありません。").arg(folder);
    case ELOOP:
        // Anyone who may write the folder above could have left it there: what it leads to
        // is never touched.
        return QStringLiteral("記録用のフォルダー %1 がシンボリックリンクのため、使いません。")
            .arg(folder);
    case ENOTDIR:
        return QStringLiteral("記録用のフォルダー %1 (またはその途中) がフォルダーではありません。")
            .arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("記録用のフォルダー %1 を作る、または開く権限がありません。")
            .arg(folder);
    default:
        return QStringLiteral("記録用のフォルダー %1 を使えません。").arg(folder) +
               fileaccess::detail::reason(err, fileaccess::detail::Doing::Creating, native(folder));
    }
}

// The record folder, opened without following a link at its own name, made first (with
// each missing folder above it) when make is set; -1, with why set, when it cannot be.
// Refused unless it is a folder of this user's that nobody else may write, in a folder
// that no other user may change (else another could put a folder or link of theirs in
// its place). Its mode becomes 0700 through the descriptor, never by name.
int openFolder(const QString& folder, bool make, QString* why)
{
    // Gives back the -1 that openFolder() returns, so each check can fail in one statement; why
    // may be null.
    const auto refuse = [&](const QString& problem) {
        if (why)
            *why = problem;
        return -1;
    };
    QByteArray path = native(folder);
    // "/a/b//" becomes "/a/b", so that the last component is the folder's own name; the size test
    // keeps "/" from becoming empty.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const QByteArray above = fileaccess::detail::folderOf(path);
    const QByteArray name = fileaccess::detail::nameOf(path);
    // The folder must be an entry that can be made and checked inside the one above; "." and ".."
    // are not.
    if (name.isEmpty() || name == "." || name == "..")
        return refuse(folderProblem(ENOTDIR, folder));
    if (make) {
        // For "/a/b/c/rec" this makes "/a" and "/a/b", and the call after the loop makes "/a/b/c".
        // Results are ignored: a folder that exists already is fine, and a real failure shows when
        // the parent is opened below.
        for (qsizetype slash = path.indexOf('/', 1); slash > 0 && slash < above.size();
             slash = path.indexOf('/', slash + 1))
            ::mkdir(path.left(slash).constData(), 0700);
        ::mkdir(above.constData(), 0700);
    }
    // The checks are made on this descriptor and the calls below work through it, so the folder
    // checked is the folder used.
    const Fd parent(::open(above.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (parent.get() < 0 || ::fstat(parent.get(), &st) != 0)
        return refuse(folderProblem(errno, folder));
    const QString aboveName = QFile::decodeName(above);
    // Root may own the parent, unlike the record folder itself, which must be the user's.
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return refuse(QStringLiteral("記録用のフォルダーを置くフォルダー %1 がほかのユーザーのもの"
                                     "のため、使いません。")
                          .arg(aboveName));
    if (othersMayChange(st))
        return refuse(QStringLiteral("記録用のフォルダーを置くフォルダー %1 にほかのユーザーも書き"
                                     "込めるため、使いません。")
                          .arg(aboveName));
    // An existing entry is no failure here: it goes through the same checks below as a new one.
    if (make && ::mkdirat(parent.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(folderProblem(errno, folder));
    Fd fd(
        ::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        // A link there is refused as not a folder (ENOTDIR); the user is told it is a link.
        const int err = errno;
        // err is kept first, since this look at the entry may overwrite errno.
        struct stat at {};
        const bool link =
            ::fstatat(parent.get(), name.constData(), &at, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(at.st_mode);
        return refuse(folderProblem(link ? ELOOP : err, folder));
    }
    if (::fstat(fd.get(), &st) != 0)
        return refuse(folderProblem(errno, folder));
    if (st.st_uid != ::getuid())
        return refuse(
            QStringLiteral("記録用のフォルダー %1 がほかのユーザーのもののため、使いません。")
                .arg(folder));
    // No exception for a sticky bit here, and no repair: the mode change below would shut others
    // out but leave whatever they had already put in.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(
            QStringLiteral("記録用のフォルダー %1 にほかのユーザーも書き込めるため、使いません。")
                .arg(folder));
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset just as 0755 is.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        return refuse(folderProblem(errno, folder));
    // A duplicate that does not depend on the life of fd; the caller owns it and must close it.
    const int out = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    return out >= 0 ? out : refuse(folderProblem(errno, folder));
}

} // namespace

QString defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value counts as unset, as the XDG base directory specification asks. An absolute
    // one wins even in test mode.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + (QStandardPaths::isTestModeEnabled()
                                       ? QStringLiteral("/.qttest/state")
                                       : QStringLiteral("/.local/state"));
    return base + QStringLiteral("/mossline");
}

bool prepareFolder(const QString& folder, QString* why)
{
    // The descriptor is dropped again; create() repeats every check rather than relying on an
    // earlier success here.
    const Fd fd(openFolder(folder, true, why));
    return fd.get() >= 0;
}

std::unique_ptr<RecordFile> RecordFile::create(const QString& folder, QString* why)
{
    const auto dir = std::make_shared<const Fd>(openFolder(folder, true, why));
    if (dir->get() < 0)
        return nullptr;
    const auto failed = [&](int err) {
        if (why)
            *why = fileaccess::detail::reason(err, fileaccess::detail::Doing::Creating,
                                              native(folder + QStringLiteral("/record")));
        return nullptr;
    };
    // Only a name already taken is tried again; any other error ends the loop at once. Process
    // 4321 with the random number 255 gives "4321-00000000000000ff".
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name =
            QStringLiteral("%1-%2")
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const QByteArray fresh = native(name + QStringLiteral(".new"));
        // O_EXCL refuses a file that is already there, and O_APPEND puts each write at the end
        // whatever was read before.
        const int fd =
            ::openat(dir->get(), fresh.constData(),
                     O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failed(errno);
        }
        // Locked before it has a name that others look at, so nobody takes it for the
        // record of an ended program.
        const QByteArray named = native(name + kSuffix);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::renameat(dir->get(), fresh.constData(), dir->get(), named.constData()) != 0) {
            // Kept before the clean-up calls, which may change errno.
            const int err = errno;
            ::unlinkat(dir->get(), fresh.constData(), 0);
            ::close(fd);
            return failed(err);
        }
        syncFolder(dir->get());
        // The constructor is private, out of reach of make_unique. From here the RecordFile closes
        // fd.
        return std::unique_ptr<RecordFile>(
            new RecordFile(folder + u'/' + name + kSuffix, fd, dir, named));
    }
    return failed(EEXIST);
}

std::unique_ptr<RecordFile> RecordFile::lockIfOrphaned(const QString& path)
{
    const QFileInfo info(path);
    // Opened without making anything: looking for a record must not create its folder.
    const auto dir = std::make_shared<const Fd>(openFolder(info.path(), false, nullptr));
    if (dir->get() < 0)
        return nullptr;
    return lockIfOrphaned(dir, path, native(info.fileName()));
}

std::unique_ptr<RecordFile> RecordFile::lockIfOrphaned(const std::shared_ptr<const Fd>& dir,
                                                       const QString& path, const QByteArray& name)
{
    const int fd =
        ::openat(dir->get(), name.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // LOCK_NB makes a held lock fail at once instead of waiting. An flock belongs to the open
    // file, not the process, so a record this process already holds is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid()) {
        ::close(fd);
        return nullptr;
    }
    // Taken between our open and our lock by one who then removed it: nothing to offer.
    struct stat now {};
    // The descriptor stays on the old file after a removal or rename, so the name is looked up
    // again and must still lead to the same inode and device.
    if (::fstatat(dir->get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RecordFile>(new RecordFile(path, fd, dir, name));
}

RecordFile::~RecordFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Loops because a write may take only part: of 10 bytes with 6 taken, the next write starts at
// byte 6 with 4 left. On false, part of the bytes may be in the record, and a reader stops at such
// a cut frame, so frames appended after it would not be read.
bool RecordFile::append(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of nothing sets no errno, so the caller is given one to report.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool RecordFile::sync()
{
    if (const int err = g_syncFailure.load()) {
        // Set so that the caller sees what a failed fdatasync would leave.
        errno = err;
        return false;
    }
    // fdatasync also writes the new file size, without which appended bytes could not be read
    // back.
    return ::fdatasync(m_fd) == 0;
}

QByteArray RecordFile::readAll() const
{
    QByteArray out(size(), Qt::Uninitialized);
    // An unreadable record and an empty one both give an empty array.
    return read(0, out.data(), out.size()) ? out : QByteArray();
}

qint64 RecordFile::size() const
{
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? qint64(st.st_size) : 0;
}

// pread leaves the file position alone. Reaching the end before n bytes is a failure, and the
// buffer may then be partly filled.
bool RecordFile::read(qint64 offset, char* into, qsizetype n) const
{
    while (n > 0) {
        const ssize_t got = ::pread(m_fd, into, size_t(n), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += got;
        n -= got;
    }
    return true;
}

bool RecordFile::cloneBase(int source)
{
    const QByteArray target = m_name + ".base";
    // O_EXCL: a base already beside the record is left as it is, and the call fails.
    const int fd = ::openat(m_folder->get(), target.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // FICLONE works only within one file system that supports it; there is no fallback to copying.
    // The clone counts only once it is synced.
    const bool cloned = ::ioctl(fd, FICLONE, source) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    // An empty file left behind would make the next attempt fail on O_EXCL.
    if (!cloned)
        ::unlinkat(m_folder->get(), target.constData(), 0);
    return cloned;
}

QByteArray RecordFile::readBase(qint64 size) const
{
    const int fd = ::openat(m_folder->get(), (m_name + ".base").constData(),
                            O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    QFile file;
    // Once open() succeeds the QFile closes the descriptor; if it fails, closing is still up to
    // this function.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    // Compared before reading, so a file of the wrong size is not loaded; attachClone() judges the
    // content.
    if (file.size() != size)
        return {};
    return file.readAll();
}

// The base goes first: if this is interrupted, the record is still listed, whereas a base left
// alone would not be found by orphans().
void RecordFile::remove()
{
    ::unlinkat(m_folder->get(), (m_name + ".base").constData(), 0);
    ::unlinkat(m_folder->get(), m_name.constData(), 0);
}

QString RecordFile::setAside()
{
    const QByteArray aside = m_name + ".damaged";
    // On failure the names stay as they were and the result is empty. The base's rename below is
    // not checked, since a record need not have one.
    if (::renameat(m_folder->get(), m_name.constData(), m_folder->get(), aside.constData()) != 0)
        return {};
    ::renameat(m_folder->get(), (m_name + ".base").constData(), m_folder->get(),
               (aside + ".base").constData());
    syncFolder(m_folder->get());
    // Both names move together, so basePath(), readBase() and remove() go on finding the renamed
    // files. The lock is unaffected by the rename.
    m_name = aside;
    m_path += QStringLiteral(".damaged");
    return m_path;
}

std::vector<Orphan> orphans(const QString& folder, QString* why)
{
    std::vector<Orphan> out;
    QString problem;
    const auto dir = std::make_shared<const Fd>(openFolder(folder, false, &problem));
    if (dir->get() < 0) {
        // No folder yet is no record yet; anything else is a folder that cannot hold any.
        struct stat st {};
        // lstat, so that a link leading nowhere still counts as something there and is reported.
        if (why && ::lstat(native(folder).constData(), &st) == 0)
            *why = problem;
        return out;
    }
    // closedir() closes the descriptor it was given, so the listing gets a duplicate and dir stays
    // open for the records.
    DIR* listing = ::fdopendir(::fcntl(dir->get(), F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return out;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(native(kSuffix)))
            continue;
        auto file = RecordFile::lockIfOrphaned(dir, folder + u'/' + QFile::decodeName(name), name);
        struct stat st {};
        // A record whose name has gone by now is dropped, which releases its lock. A time of 10 s
        // and 250000000 ns becomes 10250 ms.
        if (file && ::fstatat(dir->get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            out.push_back(
                {std::move(file), QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                                                 st.st_mtim.tv_nsec / 1000000)});
    }
    ::closedir(listing);
    std::sort(out.begin(), out.end(),
              [](const Orphan& a, const Orphan& b) { return a.lastWritten > b.lastWritten; });
    return out;
}

void testhooks::setSyncFailure(int err)
{
    // Stays in force for every record of the process until set back to 0.
    g_syncFailure = err;
}

} // namespace recovery
