// Saving: the new content replaces the file at once where a new file can be all the old
// one was; otherwise the file itself is rewritten, with its old content kept aside.
#include "text/FileAccess.h"
#include "text/FileSystem.h"
#include "text/RewriteNote.h"
#include "text/ScratchFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fileaccess {

using detail::Doing;
using detail::Fd;
using detail::folderOf;
using detail::reason;
using detail::ScratchFile;

namespace {

FileResult writeFailed(QString why)
{
    return FileResult::error(FileResult::Kind::WriteFailed, std::move(why));
}

FileResult failed(int err, Doing doing, const QByteArray& path, qint64 needed = 0)
{
    return writeFailed(reason(err, doing, path, needed));
}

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

void recordState(int fd, size_t contentHash, DiskState* state)
{
    struct stat st {};
    if (!state || ::fstat(fd, &st) != 0)
        return;
    *state = detail::stateFrom(st);
    state->contentHash = contentHash;
}

// What writing a source's content came to: an errno of the system, or the source's own
// refusal, or the size and fingerprint of all it handed out.
struct Written {
    int err = 0;
    FileResult refused;
    qint64 size = 0;
    size_t hash = 0;
    bool ok() const { return err == 0 && refused.ok(); }
};

FileResult changedMeanwhile()
{
    return writeFailed(QStringLiteral("保存した内容を確かめている間に、ほかのプログラムがファイルを"
                                      "書き換えたため、保存を取りやめました。"));
}

// Gives check the content of fd (size bytes, of fingerprint hash), as the disk has it. A
// file of the save's own is mapped; a file others may have open is read into memory in
// pieces instead, because a program that shortens a mapped file meanwhile would end this
// one (SIGBUS). A change made there meanwhile fails the check.
FileResult checkContent(const ContentCheck& check, int fd, qint64 size, size_t hash, bool ours)
{
    if (!check)
        return FileResult::success();
    if (size == 0)
        return check({});
    if (!ours) {
        QByteArray content;
        if (const int err = detail::readRange(fd, 0, size, content))
            return writeFailed(reason(err, Doing::Reading, {}));
        ContentHash read;
        read.add(content);
        if (content.size() < size || read.value() != hash)
            return changedMeanwhile();
        FileResult r = check(content);
        struct stat st {};
        if (r.ok() && (::fstat(fd, &st) != 0 || st.st_size < size))
            return changedMeanwhile();
        return r;
    }
    void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return writeFailed(reason(errno, Doing::Writing, {}));
    ::madvise(map, size_t(size), MADV_SEQUENTIAL);
    FileResult r = check(QByteArrayView(static_cast<const char*>(map), size));
    ::munmap(map, size_t(size));
    return r;
}

// The system is asked to start writing each few megabytes to the disk as soon as they
// are written, so that the sync that makes the file durable at the end (which stays)
// has little left to wait for, and the disk works while the rest is encoded.
class EarlyWriteback {
public:
    EarlyWriteback(int fd, qint64 start) : m_fd(fd), m_from(start) {}
    void written(qint64 end)
    {
        if (end - m_from < kStep)
            return;
        // Only a request: a failure here is the final sync's to report.
        (void)::sync_file_range(m_fd, m_from, end - m_from, SYNC_FILE_RANGE_WRITE);
        m_from = end;
    }

private:
    static constexpr qint64 kStep = 8 << 20;
    int m_fd;
    qint64 m_from;
};

// Where writeContent writes: a scratch file of the save's own, from its current offset,
// or the file itself, from its start.
enum class Into { Scratch, FileItself };

// Writes all the source hands out to fd, and checks it. On a failed write, size counts the
// bytes the file has, and the rest of the chunk that could not be written all is left in
// unwritten, when given.
Written writeContent(int fd, const ChunkSource& source, const ContentCheck& check, Into into,
                     QByteArray* unwritten = nullptr)
{
    Written w;
    ContentHash hash;
    QByteArray chunk;
    const bool itself = into == Into::FileItself;
    const qint64 start = itself ? 0 : ::lseek(fd, 0, SEEK_CUR);
    EarlyWriteback writeback(fd, std::max<qint64>(start, 0));
    for (;;) {
        w.refused = source(chunk);
        if (!w.refused.ok() || chunk.isEmpty())
            break;
        qint64 put = 0;
        w.err = detail::writeFully(fd, chunk, itself ? w.size : -1, &put);
        hash.add(QByteArrayView(chunk).first(put));
        w.size += put;
        if (w.err) {
            // What the file has of the chunk is part of the content written so far.
            if (unwritten)
                *unwritten = chunk.sliced(put);
            break;
        }
        writeback.written(std::max<qint64>(start, 0) + w.size);
    }
    w.hash = hash.value();
    if (w.ok())
        w.refused = checkContent(check, fd, w.size, w.hash, !itself);
    return w;
}

// For the figures of a full disk: the size of all the content, of which written bytes are
// on the disk and unwritten were not, the rest taken from the source (so a failed save takes
// longer when the document is large). A refusal of the source meanwhile (a character that
// cannot be written, a stop) is returned, to be told instead.
FileResult sizeOfAll(const ChunkSource& source, qint64 written, const QByteArray& unwritten,
                     qint64& total)
{
    total = written + unwritten.size();
    for (QByteArray chunk;;) {
        FileResult r = source(chunk);
        if (!r.ok() || chunk.isEmpty())
            return r;
        total += chunk.size();
    }
}

// The content of a file already written, read back from its start in pieces.
ChunkSource contentOf(int fd)
{
    return [fd, at = qint64(0)](QByteArray& chunk) mutable {
        constexpr qsizetype kPiece = 4 << 20;
        chunk.resize(kPiece);
        for (;;) {
            const ssize_t got = ::pread(fd, chunk.data(), size_t(kPiece), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return writeFailed(reason(errno, Doing::Reading, {}));
            chunk.truncate(got);
            at += got;
            return FileResult::success();
        }
    };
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

FileResult createNew(const QByteArray& target, const ChunkSource& source, DiskState* state,
                     const ContentCheck& check)
{
    const QByteArray folder = folderOf(target);
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (limit > 0 && detail::nameOf(target).size() > limit)
        return failed(ENAMETOOLONG, Doing::Creating, target);
    // Created as any new file is: the mode the user's umask and the folder's default ACL
    // give.
    ScratchFile scratch;
    if (const int err = scratch.create(folder, 0666, ScratchFile::Kind::NewContent))
        return failed(err, Doing::Creating, target);
    QByteArray unwritten;
    const Written w = writeContent(scratch.fd.get(), source, check, Into::Scratch, &unwritten);
    if (!w.refused.ok())
        return w.refused;
    if (w.err) {
        qint64 total = 0;
        if (FileResult refused = sizeOfAll(source, w.size, unwritten, total); !refused.ok())
            return refused;
        // The free space is told as it is without the part written.
        scratch.discard();
        return failed(w.err, Doing::Writing, target, total);
    }
    if (const int err = putInPlace(scratch, target, false)) {
        if (err == EEXIST)
            return writeFailed(QStringLiteral(
                "保存している間に、ほかのプログラムが同じ名前のファイルを作りました。"));
        return failed(err, Doing::Creating, target);
    }
    recordState(scratch.fd.get(), w.hash, state);
    return FileResult::success();
}

enum class Outcome { Done, CannotKeep };

// Replaces target (st) by a new file holding the source's content. CannotKeep when a new
// file could not have all the old one had, or cannot be made or filled beside it; scratch
// then holds what was taken from the source, and taken the rest not yet written.
Outcome replace(const QByteArray& target, const struct stat& st, const ChunkSource& source,
                DiskState* state, const ContentCheck& check, FileResult& result,
                ScratchFile& scratch, QByteArray& taken)
{
    QList<Attribute> attributes;
    if (!attributesOf(target, -1, attributes))
        return Outcome::CannotKeep;
    // Only the user can read it until it is complete.
    // Where none can be made (a folder one may not write, or one of /proc), the file
    // itself may still be written; if not, that write names the reason.
    if (scratch.create(folderOf(target), 0600, ScratchFile::Kind::NewContent) != 0)
        return Outcome::CannotKeep;
    // The content first: writing drops set-user bits and file capabilities.
    const Written w = writeContent(scratch.fd.get(), source, check, Into::Scratch, &taken);
    // No room for a second copy: the file itself may still take the new content.
    if (w.err == ENOSPC || w.err == EDQUOT)
        return Outcome::CannotKeep;
    if (!w.ok()) {
        result = w.err ? failed(w.err, Doing::Writing, target, w.size) : w.refused;
        return Outcome::Done;
    }
    if (!takeOver(scratch.fd.get(), st, attributes))
        return Outcome::CannotKeep;
    if (const int err = putInPlace(scratch, target, true)) {
        result = failed(err, Doing::Writing, target, w.size);
        return Outcome::Done;
    }
    recordState(scratch.fd.get(), w.hash, state);
    result = FileResult::success();
    return Outcome::Done;
}

qint64 freeSpace(const QByteArray& folder)
{
    struct statvfs fs {};
    return ::statvfs(folder.constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : 0;
}

// A copy of old in the file's folder, or else in the temporary folder: first there when the
// file's disk has not the room for both the copy and growth more bytes of the file. Answers
// 0, or the error met in the file's folder (else in the other).
int keepCopy(ScratchFile& copy, const QByteArray& target, const QByteArray& old, qint64 growth)
{
    const QByteArray here = folderOf(target);
    const QByteArray temp = QFile::encodeName(QDir::tempPath());
    const bool roomHere = freeSpace(here) >= old.size() + growth;
    int errHere = 0;
    int errThere = 0;
    for (const QByteArray& folder : roomHere ? QList{here, temp} : QList{temp, here}) {
        int err = copy.create(folder, 0600, ScratchFile::Kind::OldContent);
        if (!err)
            err = detail::writeFully(copy.fd.get(), old);
        if (!err && ::fsync(copy.fd.get()) != 0)
            err = errno;
        if (!err)
            return 0;
        copy.discard();
        (folder == here ? errHere : errThere) = err;
    }
    return errHere ? errHere : errThere;
}

// Rewrites target itself: the same inode keeps its links, owner and attributes.
FileResult rewriteInPlace(const QByteArray& target, const struct stat& st,
                          const ChunkSource& source, qint64 expectedSize, DiskState* state,
                          const ContentCheck& check)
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

    // Declared first, gone last: a note is never left without its copy.
    detail::RewriteNote note;
    ScratchFile copy;
    if (const int err = keepCopy(copy, target, old, std::max<qint64>(expectedSize - old.size(), 0)))
        return writeFailed(QStringLiteral("元の内容の控えを作れないため、保存しませんでした。") +
                           reason(err, Doing::Creating, target, old.size()));
    struct stat copied {};
    const bool copyHere = ::fstat(copy.fd.get(), &copied) == 0 && copied.st_dev == now.st_dev;
    note.write(target, copy.path, old.size());
    // Room for all of the new content, before any of the old is overwritten, where the
    // system can reserve it. expectedSize may be more than the content takes: without the
    // room, the write itself tells.
    if (expectedSize > old.size())
        (void)::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, expectedSize);

    QByteArray unwritten;
    const Written w = writeContent(fd.get(), source, check, Into::FileItself, &unwritten);
    int err = w.err;
    if (w.ok() && ::ftruncate(fd.get(), w.size) != 0)
        err = errno;
    if (w.ok() && !err && ::fsync(fd.get()) != 0)
        err = errno;
    if (err || !w.refused.ok()) {
        const bool restored = detail::writeFully(fd.get(), old, 0) == 0 &&
                              ::ftruncate(fd.get(), old.size()) == 0 && ::fsync(fd.get()) == 0;
        FileResult refused = w.refused;
        // What the save needed of the disk: the file's growth, and the copy where it is on
        // the same disk; the free space is told as it is without either.
        qint64 needed = 0;
        if (refused.ok()) {
            qint64 total = w.size;
            if (w.err)
                refused = sizeOfAll(source, w.size, unwritten, total);
            needed = total - (copyHere ? 0 : old.size());
        }
        if (restored) {
            copy.discard();
            if (!refused.ok())
                return refused;
        }
        QString why = refused.ok() ? reason(err, Doing::Writing, target, needed) : refused.reason;
        if (!restored) {
            copy.kept = true;
            note.keep();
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
    recordState(fd.get(), w.hash, state);
    return FileResult::success();
}

// What a new file that cannot take the old one's place was given, then the rest of the
// source: read back from the new file, or, when the disk had no room for it, held in
// memory (so that the disk has the room back) before the new file is removed.
ChunkSource takenBack(ScratchFile& scratch, QByteArray taken, const ChunkSource& source)
{
    if (taken.isEmpty())
        return contentOf(scratch.fd.get());
    const qint64 written = ::lseek(scratch.fd.get(), 0, SEEK_END);
    QByteArray head;
    FileResult readBack =
        written < 0 ? writeFailed(reason(errno, Doing::Reading, {})) : FileResult::success();
    if (written > 0 && readBack.ok()) {
        if (const int err = detail::readRange(scratch.fd.get(), 0, written, head))
            readBack = writeFailed(reason(err, Doing::Reading, {}));
        else if (head.size() != written)
            readBack = writeFailed(reason(EIO, Doing::Reading, {}));
    }
    scratch.discard();
    return [readBack = std::move(readBack), head = std::move(head), taken = std::move(taken),
            &source, step = 0](QByteArray& chunk) mutable {
        if (!readBack.ok())
            return readBack;
        if (step == 0) {
            ++step;
            chunk = std::move(head);
            if (!chunk.isEmpty())
                return FileResult::success();
        }
        if (step == 1) {
            ++step;
            chunk = std::move(taken);
            return FileResult::success();
        }
        return source(chunk);
    };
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
    const ChunkSource once = [&bytes, given = false](QByteArray& chunk) mutable {
        chunk = given ? QByteArray() : bytes;
        given = true;
        return FileResult::success();
    };
    return writeAll(path, once, bytes.size(), state);
}

FileResult writeAll(const QString& path, const ChunkSource& source, qint64 expectedSize,
                    DiskState* state, const ContentCheck& check)
{
    QString why;
    QByteArray target = detail::nativePath(path, &why);
    if (target.isEmpty())
        return writeFailed(why.isEmpty() ? reason(ENOENT, Doing::Creating, target) : why);
    if (const int err = followLinks(target))
        return failed(err, Doing::Writing, target);
    struct stat st {};
    if (::stat(target.constData(), &st) != 0) {
        if (errno == ENOENT) {
            detail::removeLeftNewContent(folderOf(target));
            return createNew(target, source, state, check);
        }
        return failed(errno, Doing::Creating, target);
    }
    if (S_ISDIR(st.st_mode))
        return writeFailed(QStringLiteral("同じ名前のフォルダーがあります。"));
    if (!S_ISREG(st.st_mode))
        return writeFailed(
            QStringLiteral("通常のファイルではない (パイプやデバイスなど) ため、上書きしません。"));
    if (isKernelFile(target))
        return writeFailed(QStringLiteral(
            "/proc や /sys のファイルはシステムの状態を表すもので、保存先にはできません。"));
    // A file the user may not write is not replaced either, even where the folder would
    // allow it.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return failed(errno, Doing::Writing, target);
    detail::removeLeftNewContent(folderOf(target));
    if (st.st_nlink == 1) {
        FileResult result;
        ScratchFile scratch;
        QByteArray taken;
        if (replace(target, st, source, state, check, result, scratch, taken) == Outcome::Done)
            return result;
        if (scratch.fd.get() >= 0)
            return rewriteInPlace(target, st, takenBack(scratch, std::move(taken), source),
                                  expectedSize, state, check);
    }
    return rewriteInPlace(target, st, source, expectedSize, state, check);
}

} // namespace fileaccess
