#pragma once

#include "text/FileResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Whole-file reads and careful writes, with reasons a user can read. Paths are resolved
// by the system, as it would resolve them for any program: a ".." after a symbolic link
// leads to the folder above the link's target, not to the folder above the link.
namespace fileaccess {

// The largest file the program opens. Positions in the text widget are ints, and a file
// of n bytes becomes at most n characters (in any of its encodings) plus one break for
// every 4,096 characters of a very long line plus the end: n + n / 4096 + 1 positions
// must stay within INT_MAX. (The document's own code checks this figure.)
inline constexpr qint64 kLargestFile = 2'146'959'485;

// The file on disk as it was when the program last read or wrote it.
struct DiskState {
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0; // the inode's change time, which no program can set back
    size_t contentHash = 0;
    bool regular = false; // a regular file

    // The same file, with the same size and times (the content is not compared).
    bool sameStamp(const DiskState& o) const;
};

// NotAFile: something else (a folder, say) now stands at the path.
enum class Change { None, Changed, Gone, NotAFile };

// path made absolute against the current folder, with nothing removed from it.
QString absolutePath(const QString& path);
// The path the system finds: the folder part resolved through its links (so "..", "."
// and links in it are gone), the file's own name kept, a link too. Where the folder
// cannot be resolved, the absolute path as given.
QString resolvedPath(const QString& path);

// Reads a regular file of at most kLargestFile bytes. Anything else (a folder, a pipe, a
// device) is refused at once, without waiting for it or reading it. Files that report
// no size (under /proc) are read up to the limit. state, when given, gets the file's.
FileResult readAll(const QString& path, QByteArray& bytes, DiskState* state = nullptr);

// Writes bytes to the file path leads to (through a symbolic link to its target), keeping
// its owner, group, mode, ACLs and extended attributes. Where all can be kept on a new
// file, the new content is written to a temporary file beside it, which then replaces it
// at once. A file with other hard links, whose owner or attributes a new file could not
// have, or whose disk has no room for a second copy, is rewritten in place, with a copy of its old
// content kept until the write is complete and written back if it fails. Anything but a regular
// file is never replaced. On failure the file is as it was. state, when given, gets the file's new
// state.
FileResult writeAll(const QString& path, const QByteArray& bytes, DiskState* state = nullptr);

// The content of a file, handed out piece by piece: each call puts the next piece in
// chunk (an empty one at the end) and answers success, or answers why there is no more
// (stopped, or a character that cannot be written), which writeAll then returns.
using ChunkSource = std::function<FileResult(QByteArray& chunk)>;
// Told all of the new content once it is written, before it takes the file's place (read
// from the disk, not copied into memory): a failure stops the save as the source's does.
using ContentCheck = std::function<FileResult(QByteArrayView content)>;
// writeAll with the content taken from source as it is written, so that no more than a
// piece of it is in memory. expectedSize is what the content is thought to take, for
// reserving room; the file is as it was when the source or the check fails.
FileResult writeAll(const QString& path, const ChunkSource& source, qint64 expectedSize,
                    DiskState* state = nullptr, const ContentCheck& check = {});

// A fingerprint of a file's content that can be taken piece by piece, the pieces cut
// anywhere: DiskState::contentHash.
class ContentHash {
public:
    void add(QByteArrayView bytes);
    size_t value() const;

private:
    // Small, so that little is copied aside where the pieces are cut.
    static constexpr qsizetype kBlock = 1 << 14;
    QByteArray m_pending;
    size_t m_seed = 0;
    qint64 m_total = 0;
};

// The file's state now, without its content (contentHash is 0); known is false when the
// file cannot be found.
DiskState stateOf(const QString& path);

// Whether a file can be made at path for want of one: File when nothing stands there (a
// link to nothing counts) and its folder does; Folder when the folder is not there
// either; None when something stands there, or the path cannot be told (reading it says
// why).
enum class Absence { None, File, Folder };
Absence absenceOf(const QString& path);

// Whether the file at path is still the one described by state, as it was then. A change
// of the inode's time alone (after chmod, say) counts only if the content differs. A
// state that is not known is that of a path where no file was: a file there now is a
// change.
Change changedSince(const QString& path, const DiskState& state);

// Whether opening a file of fileSize bytes, which needs about `needed` bytes of memory,
// leaves the system its memory: else why not, with the figures.
FileResult fitsInMemory(qint64 fileSize, qint64 needed);

// The message for a file larger than kLargestFile.
FileResult tooLarge(qint64 size);

// For tests of a disk that fills up or a system that writes less than asked: called before
// each write a save makes, with the file and the number of bytes about to be written; it
// answers how many of them the write may put (fewer makes it short, 0 a write that puts
// none), or a negated errno to fail it. None is set in the program.
using WriteHook = std::function<qint64(int fd, qint64 length)>;
void setWriteHook(WriteHook hook);
const WriteHook& writeHook();

} // namespace fileaccess
