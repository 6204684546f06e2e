#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "text/FileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

// Inside the file access code: the system's reason for a failed call, in words a user can
// read, and the bytes of a path as the system sees it.
namespace fileaccess::detail {

// What the program was doing when the call failed; the same error reads differently.
enum class Doing { Reading, Writing, Creating };

// A plain Japanese reason for errno err. path is the file concerned (for figures such as a
// name's length or a disk's free space); needed is the number of bytes being written.
QString reason(int err, Doing doing, const QByteArray& path, qint64 needed = 0);

// The bytes of path for the system. A name holding U+FFFD may stand for bytes that are not
// UTF-8, which Qt decodes lossily; when a folder holds such a name, the text cannot tell
// which file is meant: then why says so and the result is empty.
QByteArray nativePath(const QString& path, QString* why);

QByteArray folderOf(const QByteArray& path);
QByteArray nameOf(const QByteArray& path);

// Reads fd from its current offset to its end, at most limit bytes; sizeHint (from fstat)
// only reserves room. Returns 0, an errno, or EFBIG when there is more than limit.
int readToEnd(int fd, QByteArray& out, qint64 sizeHint, qint64 limit);
// Reads size bytes of fd from offset into out, in pieces at their own offsets (the file's
// offset is left as it was). out is shorter when the file is. Returns 0 or an errno.
int readRange(int fd, qint64 offset, qint64 size, QByteArray& out);
// Writes all of bytes at offset (-1: at the current offset). Returns 0 or an errno; done,
// when given, gets how many of the bytes are on the file, also when a write failed after
// some of them.
int writeFully(int fd, QByteArrayView bytes, qint64 offset = -1, qint64* done = nullptr);

// A file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Handed over: no longer closed here.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

DiskState stateFrom(const struct stat& st);

// Why a file of this kind is not opened, or "" for a regular file.
QString notARegularFile(mode_t mode);

} // namespace fileaccess::detail
