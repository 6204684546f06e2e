// Saving: the new content replaces the file at once where a new file can be all the old
// one was; otherwise the file itself is rewritten, with its old content kept aside.
#include "text/FileAccess.h"
#include "text/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fileaccess {

using detail::Doing;
using detail::Fd;
using detail::folderOf;
using detail::reason;

namespace {

FileResult writeFailed(QString why)
{
    return FileResult::error(FileResult::Kind::WriteFailed, std::move(why));
}

FileResult failed(int err, Doing doing, const QByteArray& path, qint64 needed = 0)
{
    return writeFailed(reason(err, doing, path, needed));
}

// A file created by the save: removed again unless kept.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile()
    {
        fd.reset();
        if (!path.isEmpty() && !kept)
            ::unlink(path.constData());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // A new file in folder under a short name of its own, so that a file whose name is as
    // long as the system allows can still be replaced. Returns 0 or an errno.
    int create(const QByteArray& folder, mode_t mode)
    {
        for (int tries = 0; tries < 100; ++tries) {
            path = folder + "/.mossline-" +
                   QByteArray::number(QRandomGenerator::global()->generate(), 36);
            fd.reset(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                            mode));
            if (fd.get() >= 0)
                return 0;
            if (errno != EEXIST)
                break;
        }
        const int err = errno;
        path.clear();
        return err;
    }
    // Renamed or moved: nothing left to remove.
    void release() { path.clear(); }
    void discard()
    {
        fd.reset();
        if (!path.isEmpty())
            ::unlink(path.constData());
        path.clear();
    }

    Fd fd;
    QByteArray path;
    bool kept = false;
};

// Follows symbolic links from path to the file they end at; a missing file is fine (it
// is then created). Returns 0 or an errno.
int followLinks(QByteArray& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 4096), Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0)
            return errno;
        link.truncate(n);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return ELOOP;
}

struct Attribute {
    QByteArray name;
    QByteArray value;
};

// The extended attributes of a file (by path, or by fd when path is empty); POSIX ACLs
// are among them. False when they cannot be read.
bool attributesOf(const QByteArray& path, int fd, QList<Attribute>& out)
{
    out.clear();
    const auto list = [&](char* buf, size_t n) {
        return path.isEmpty() ? ::flistxattr(fd, buf, n) : ::listxattr(path.constData(), buf, n);
    };
    const auto get = [&](const char* name, void* buf, size_t n) {
        return path.isEmpty() ? ::fgetxattr(fd, name, buf, n)
                              : ::getxattr(path.constData(), name, buf, n);
    };
    ssize_t size = list(nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    QByteArray names(qsizetype(size), Qt::Uninitialized);
    size = list(names.data(), size_t(names.size()));
    if (size < 0)
        return false;
    names.truncate(size);
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t n = get(name.constData(), nullptr, 0);
        if (n < 0)
            return false;
        QByteArray value(qsizetype(n), Qt::Uninitialized);
        const ssize_t got = get(name.constData(), value.data(), size_t(value.size()));
        if (got < 0)
            return false;
        value.truncate(got);
        out.append({name, value});
    }
    return true;
}

// Gives fd the attributes wanted, and drops those it has that are not wanted (such as an
// ACL it took from its folder's default). False when one cannot be set.
bool setAttributes(int fd, const QList<Attribute>& wanted)
{
    QList<Attribute> has;
    if (!attributesOf({}, fd, has))
        return false;
    for (const Attribute& a : has) {
        const bool keep = std::any_of(wanted.begin(), wanted.end(),
                                      [&](const Attribute& w) { return w.name == a.name; });
        if (!keep && ::fremovexattr(fd, a.name.constData()) != 0)
            return false;
    }
    for (const Attribute& w : wanted) {
        const bool same = std::any_of(has.begin(), has.end(), [&](const Attribute& a) {
            return a.name == w.name && a.value == w.value;
        });
        if (!same && ::fsetxattr(fd, w.name.constData(), w.value.constData(),
                                 size_t(w.value.size()), 0) != 0)
            return false;
    }
    return true;
}

// Makes the new file fd what the old one (st, attributes) was: owner, group, attributes,
// mode. False when the system does not allow one of them.
bool takeOver(int fd, const struct stat& st, const QList<Attribute>& attributes)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    // Changing the owner clears the set-user and set-group bits: first the owner.
    if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    if (!setAttributes(fd, attributes))
        return false;
    if (::fchmod(fd, st.st_mode & 07777) != 0)
        return false;
    // The system may drop a bit it does not allow (set-group for a group one is not in).
    return ::fstat(fd, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
           (now.st_mode & 07777) == (st.st_mode & 07777);
}

void syncFolder(const QByteArray& folder)
{
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

void recordState(int fd, const QByteArray& bytes, DiskState* state)
{
    struct stat st {};
    if (!state || ::fstat(fd, &st) != 0)
        return;
    *state = detail::stateFrom(st);
    state->contentHash = qHash(QByteArrayView(bytes));
}

// Puts a complete scratch file in the place of target. Returns 0 or an errno.
int putInPlace(ScratchFile& scratch, const QByteArray& target, bool mayReplace)
{
    if (::fsync(scratch.fd.get()) != 0)
        return errno;
    const unsigned flags = mayReplace ? 0 : RENAME_NOREPLACE;
    int r = ::renameat2(AT_FDCWD, scratch.path.constData(), AT_FDCWD, target.constData(), flags);
    if (r != 0 && errno == EINVAL && !mayReplace)
        r = ::rename(scratch.path.constData(), target.constData());
    if (r != 0)
        return errno;
    scratch.release();
    syncFolder(folderOf(target));
    return 0;
}

FileResult createNew(const QByteArray& target, const QByteArray& bytes, DiskState* state)
{
    const QByteArray folder = folderOf(target);
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (limit > 0 && detail::nameOf(target).size() > limit)
        return failed(ENAMETOOLONG, Doing::Creating, target);
    // Created as any new file is: the mode the user's umask and the folder's default ACL
    // give.
    ScratchFile scratch;
    if (const int err = scratch.create(folder, 0666))
        return failed(err, Doing::Creating, target);
    if (const int err = detail::writeFully(scratch.fd.get(), bytes))
        return failed(err, Doing::Writing, target, bytes.size());
    if (const int err = putInPlace(scratch, target, false)) {
        if (err == EEXIST)
            return writeFailed(QStringLiteral(
                "保存している間に、ほかのプログラムが同じ名前のファイルを作りました。"));
        return failed(err, Doing::Creating, target);
    }
    recordState(scratch.fd.get(), bytes, state);
    return FileResult::success();
}

enum class Outcome { Done, CannotKeep };

// Replaces target (st) by a new file holding bytes. CannotKeep when a new file could not
// have all the old one had, or cannot be made or filled beside it.
Outcome replace(const QByteArray& target, const struct stat& st, const QByteArray& bytes,
                DiskState* state, FileResult& result)
{
    QList<Attribute> attributes;
    if (!attributesOf(target, -1, attributes))
        return Outcome::CannotKeep;
    ScratchFile scratch;
    // Only the user can read it until it is complete.
    // Where none can be made (a folder one may not write, or one of /proc), the file
    // itself may still be written; if not, that write names the reason.
    if (scratch.create(folderOf(target), 0600) != 0)
        return Outcome::CannotKeep;
    // The content first: writing drops set-user bits and file capabilities.
    if (const int err = detail::writeFully(scratch.fd.get(), bytes)) {
        // No room for a second copy: the file itself may still take the new content.
        if (err == ENOSPC || err == EDQUOT)
            return Outcome::CannotKeep;
        result = failed(err, Doing::Writing, target, bytes.size());
        return Outcome::Done;
    }
    if (!takeOver(scratch.fd.get(), st, attributes))
        return Outcome::CannotKeep;
    if (const int err = putInPlace(scratch, target, true)) {
        result = failed(err, Doing::Writing, target, bytes.size());
        return Outcome::Done;
    }
    recordState(scratch.fd.get(), bytes, state);
    result = FileResult::success();
    return Outcome::Done;
}

// A copy of old in the file's folder, or else in the temporary folder.
int keepCopy(ScratchFile& copy, const QByteArray& target, const QByteArray& old)
{
    int first = 0;
    for (const QByteArray& folder : {folderOf(target), QFile::encodeName(QDir::tempPath())}) {
        int err = copy.create(folder, 0600);
        if (!err)
            err = detail::writeFully(copy.fd.get(), old);
        if (!err && ::fsync(copy.fd.get()) != 0)
            err = errno;
        if (!err)
            return 0;
        copy.discard();
        if (!first)
            first = err;
    }
    return first;
}

// Rewrites target itself: the same inode keeps its links, owner and attributes.
FileResult rewriteInPlace(const QByteArray& target, const struct stat& st, const QByteArray& bytes,
                          DiskState* state)
{
    const Fd fd(::open(target.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return failed(errno, Doing::Writing, target);
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0)
        return failed(errno, Doing::Writing, target);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return writeFailed(
            QStringLiteral("保存している間に、ほかのプログラムがファイルを置き換えました。"));
    QByteArray old;
    if (const int err = detail::readToEnd(fd.get(), old, now.st_size, kLargestFile))
        return failed(err, Doing::Reading, target);
    QList<Attribute> attributes;
    attributesOf({}, fd.get(), attributes);

    ScratchFile copy;
    if (const int err = keepCopy(copy, target, old))
        return writeFailed(QStringLiteral("元の内容の控えを作れないため、保存しませんでした。") +
                           reason(err, Doing::Creating, target, old.size()));
    // Room for all of the new content, before any of the old is overwritten.
    if (bytes.size() > old.size() &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, bytes.size()) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return failed(errno, Doing::Writing, target, bytes.size() - old.size());

    int err = detail::writeFully(fd.get(), bytes, 0);
    if (!err && ::ftruncate(fd.get(), bytes.size()) != 0)
        err = errno;
    if (!err && ::fsync(fd.get()) != 0)
        err = errno;
    if (err) {
        const bool restored = detail::writeFully(fd.get(), old, 0) == 0 &&
                              ::ftruncate(fd.get(), old.size()) == 0 && ::fsync(fd.get()) == 0;
        QString why = reason(err, Doing::Writing, target, bytes.size() - old.size());
        if (!restored) {
            copy.kept = true;
            why += QStringLiteral("\n元の内容は「%1」に残してあります。")
                       .arg(QFile::decodeName(copy.path));
        }
        return writeFailed(why);
    }
    // A write by someone without the right to keep them drops set-user and set-group
    // bits and file capabilities: put back what the system allows.
    if (::fstat(fd.get(), &now) == 0 && (now.st_mode & 07777) != (st.st_mode & 07777))
        (void)::fchmod(fd.get(), st.st_mode & 07777);
    (void)setAttributes(fd.get(), attributes);
    recordState(fd.get(), bytes, state);
    return FileResult::success();
}

// Files of /proc and /sys: the kernel's state, shown as text. They can be neither replaced
// nor rewritten as a file can (no seeking, no truncating, no copy to go back to).
bool isKernelFile(const QByteArray& path)
{
    constexpr __fsword_t kProc = 0x9fa0;
    constexpr __fsword_t kSysfs = 0x62656572;
    struct statfs fs {};
    return ::statfs(path.constData(), &fs) == 0 && (fs.f_type == kProc || fs.f_type == kSysfs);
}

} // namespace

FileResult writeAll(const QString& path, const QByteArray& bytes, DiskState* state)
{
    QString why;
    QByteArray target = detail::nativePath(path, &why);
    if (target.isEmpty())
        return writeFailed(why.isEmpty() ? reason(ENOENT, Doing::Creating, target) : why);
    if (const int err = followLinks(target))
        return failed(err, Doing::Writing, target);
    struct stat st {};
    if (::stat(target.constData(), &st) != 0) {
        if (errno == ENOENT)
            return createNew(target, bytes, state);
        return failed(errno, Doing::Creating, target);
    }
    if (S_ISDIR(st.st_mode))
        return writeFailed(QStringLiteral("同じ名前のフォルダーがあります。"));
    if (isKernelFile(target))
        return writeFailed(QStringLiteral(
            "/proc や /sys のファイルはシステムの状態を表すもので、保存先にはできません。"));
    if (!S_ISREG(st.st_mode))
        return writeFailed(
            QStringLiteral("通常のファイルではない (パイプやデバイスなど) ため、上書きしません。"));
    // A file the user may not write is not replaced either, even where the folder would
    // allow it.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return failed(errno, Doing::Writing, target);
    if (st.st_nlink == 1) {
        FileResult result;
        if (replace(target, st, bytes, state, result) == Outcome::Done)
            return result;
    }
    return rewriteInPlace(target, st, bytes, state);
}

} // namespace fileaccess
