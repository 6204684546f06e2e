#pragma once

#include "text/FileSystem.h"

#include <QByteArray>

#include <ctime>
#include <functional>
#include <sys/types.h>

// The hidden files a save makes beside the file or in the temporary folder: the new content
// until it takes the file's place, and the copy of the old content while the file itself is
// rewritten. Each is locked (flock) by the process that uses it, so that the files a save
// killed on the way left behind can be told from those of a save under way.
namespace fileaccess::detail {

class ScratchFile {
public:
    // What the file holds: the new content, which is only ever of use to the save that
    // writes it, or a copy of the old content, which is the user's and is never removed
    // but by the save that made it or by the user.
    enum class Kind { NewContent, OldContent };

    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // A new file in folder under a short name of its own, so that a file whose name is as
    // long as the system allows can still be replaced. Returns 0 or an errno.
    int create(const QByteArray& folder, mode_t mode, Kind kind);
    // Renamed or moved: nothing left to remove.
    void release() { path.clear(); }
    void discard();

    Fd fd;
    QByteArray path;
    bool kept = false;
};

// Called for each file forEachLeftBehind finds, locked on fd (which the call may take
// over by answering true), st its stat.
using LeftBehind =
    std::function<bool(int dirFd, const QByteArray& name, int fd, const struct stat& st)>;
// Calls found for each file in folder that named accepts, that is a regular file of this
// user, at least settledAfter seconds old, that no process holds locked (flock), and that
// is still the file under that name once locked.
void forEachLeftBehind(const QByteArray& folder, bool (*named)(const QByteArray& name),
                       time_t settledAfter, const LeftBehind& found);

// Removes the files of new content in folder that saves of this user left behind when they
// were killed: those no process holds locked, and that were not just made.
void removeLeftNewContent(const QByteArray& folder);

// The start of the names of copies of old content.
inline constexpr char kOldContentPrefix[] = ".mossline-old-";

} // namespace fileaccess::detail
