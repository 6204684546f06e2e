#include "text/ScratchFile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileaccess::detail {
namespace {

constexpr char kNewContentPrefix[] = ".mossline-new-";

// A file is made, then locked: one younger than this may be one whose save has not locked
// it yet.
constexpr time_t kSettledAfter = 60;

} // namespace

ScratchFile::~ScratchFile()
{
    // Removed before the lock goes with the descriptor.
    if (!path.isEmpty() && !kept)
        ::unlink(path.constData());
    fd.reset();
}

int ScratchFile::create(const QByteArray& folder, mode_t mode, Kind kind)
{
    const char* prefix = kind == Kind::NewContent ? kNewContentPrefix : kOldContentPrefix;
    for (int tries = 0; tries < 100; ++tries) {
        path =
            folder + '/' + prefix + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd.reset(
            ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (fd.get() >= 0) {
            (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    path.clear();
    return err;
}

void ScratchFile::discard()
{
    if (!path.isEmpty())
        ::unlink(path.constData());
    path.clear();
    fd.reset();
}

void forEachLeftBehind(const QByteArray& folder, bool (*named)(const QByteArray& name),
                       time_t settledAfter, const LeftBehind& found)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!named(name))
            continue;
        Fd fd(::openat(dirFd, name.constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        // The age before the lock: a file just made may not be locked by its save yet. The
        // name after it: a save that removes its file does so before it lets go.
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || (settledAfter > 0 && now - st.st_mtime < settledAfter) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat atName {};
        if (::fstatat(dirFd, name.constData(), &atName, AT_SYMLINK_NOFOLLOW) != 0 ||
            atName.st_dev != st.st_dev || atName.st_ino != st.st_ino)
            continue;
        if (found(dirFd, name, fd.get(), st))
            fd.release();
    }
    ::closedir(dir);
}

void removeLeftNewContent(const QByteArray& folder)
{
    forEachLeftBehind(
        folder, [](const QByteArray& name) { return name.startsWith(kNewContentPrefix); },
        kSettledAfter,
        [](int dirFd, const QByteArray& name, int, const struct stat&) {
            ::unlinkat(dirFd, name.constData(), 0);
            return false;
        });
}

} // namespace fileaccess::detail
