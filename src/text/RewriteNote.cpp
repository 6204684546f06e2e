/*
 * Keeps a small locked note on disk while a file is rewritten in place, and finds the notes that
 * rewrites cut short have left. RewriteNote::write() puts the two paths and the size into a new
 * file and holds its lock until the object goes. InterruptedRewrite::find() later takes the notes
 * whose lock is free, and parse() reads back what write() wrote. The two sides share the suffix,
 * the first line and the keys, so a change to one must be made to the other.
 */
#include "text/RewriteNote.h"

#include "text/FileSystem.h"
#include "text/ScratchFile.h"

#include <QFile>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileaccess {
namespace {

constexpr char kSuffix[] = ".rewrite";
constexpr char kFirstLine[] = "mossline rewrite 1";
constexpr qint64 kLargestNote = 1 << 16;

// Guards noteFolder(), which is set and read under it.
QMutex folderLock;
QByteArray& noteFolder()
{
    static QByteArray folder;
    return folder;
}

// "key value" lines, the values percent-encoded: file names are bytes.
QByteArray line(const char* key, const QByteArray& value)
{
    // Encoding also hides spaces and newlines, so a name cannot break the format: "/a b" is
    // written as "%2Fa%20b".
    return QByteArray(key) + ' ' + value.toPercentEncoding() + '\n';
}

} // namespace

void setRewriteNoteFolder(const QString& folder)
{
    const QMutexLocker lock(&folderLock);
    noteFolder() = QFile::encodeName(folder);
}

std::vector<InterruptedRewrite> InterruptedRewrite::find(const QString& folder)
{
    std::vector<InterruptedRewrite> out;
    const QByteArray native = QFile::encodeName(folder);
    detail::forEachLeftBehind(
        native, [](const QByteArray& name) { return name.endsWith(kSuffix); }, 0,
        [&](int, const QByteArray& name, int fd, const struct stat& st) {
            InterruptedRewrite found(fd, native + '/' + name); // takes fd over
            QByteArray text;
            // write() locks a note before filling it, so one caught between its making and its
            // lock is still empty and fails parse().
            if (detail::readToEnd(fd, text, st.st_size, kLargestNote) == 0 && found.parse(text))
                out.push_back(std::move(found));
            // True even for a rejected note: found owns fd and closes it, and false would have it
            // closed twice.
            return true;
        });
    return out;
}

// The source is left with -1, so that one object alone closes the descriptor and with it drops the
// lock.
InterruptedRewrite::InterruptedRewrite(InterruptedRewrite&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_notePath(std::move(other.m_notePath)),
      m_file(std::move(other.m_file)), m_copy(std::move(other.m_copy)), m_size(other.m_size)
{
}

InterruptedRewrite::~InterruptedRewrite()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InterruptedRewrite::parse(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.value(0) != kFirstLine)
        return false;
    // The empty piece after the last newline has an empty key and, like an unknown key, is passed
    // over.
    for (const QByteArray& l : lines.mid(1)) {
        const qsizetype space = l.indexOf(' ');
        const QByteArray key = l.left(space);
        const QByteArray value = QByteArray::fromPercentEncoding(l.mid(space + 1));
        if (key == "file")
            m_file = value;
        else if (key == "copy")
            m_copy = value;
        else if (key == "size")
            m_size = value.toLongLong();
    }
    // A missing size leaves -1 and fails; 0 is accepted, for an old content that was empty.
    return !m_file.isEmpty() && !m_copy.isEmpty() && m_size >= 0;
}

QString InterruptedRewrite::file() const
{
    return QFile::decodeName(m_file);
}

QString InterruptedRewrite::copy() const
{
    return QFile::decodeName(m_copy);
}

bool InterruptedRewrite::readCopy(QByteArray& out) const
{
    out.clear();
    // O_NONBLOCK keeps a FIFO under this name from hanging the open; the S_ISREG test then turns
    // it down.
    const detail::Fd fd(::open(m_copy.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != m_size || detail::readToEnd(fd.get(), out, st.st_size, m_size) != 0 ||
        out.size() != m_size) {
        out.clear();
        return false;
    }
    return true;
}

void InterruptedRewrite::remove()
{
    // The copy first: a note left alone names a copy that is gone, which is offered no more.
    ::unlink(m_copy.constData());
    ::unlink(m_notePath.constData());
}

namespace detail {

void RewriteNote::write(const QByteArray& target, const QByteArray& copy, qint64 size)
{
    QByteArray folder;
    {
        const QMutexLocker lock(&folderLock);
        folder = noteFolder();
    }
    if (folder.isEmpty())
        return;
    for (int tries = 0; tries < 100 && m_fd < 0; ++tries) {
        m_path = folder + '/' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                 kSuffix;
        m_fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a name already taken is worth another random one.
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        m_path.clear();
        return;
    }
    // Held for as long as the rewrite goes on; a start that looks at the note meanwhile
    // holds it only for a moment.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Bytes, which the names need not be in UTF-8.
    const auto absolute = [](const QByteArray& path) {
        char here[PATH_MAX];
        // The next start may run in another folder: "a.txt" written from "/home/u" becomes
        // "/home/u/a.txt".
        return path.startsWith('/') || !::getcwd(here, sizeof here) ? path : here + ('/' + path);
    };
    const QByteArray text = QByteArray(kFirstLine) + '\n' + line("file", absolute(target)) +
                            line("copy", absolute(copy)) + line("size", QByteArray::number(size));
    if (writeFully(m_fd, text) != 0 || ::fsync(m_fd) != 0) {
        ::unlink(m_path.constData());
        ::close(m_fd);
        // With -1 the destructor leaves the closed descriptor alone.
        m_fd = -1;
        m_path.clear();
        return;
    }
    // Syncing the note does not make its name in the folder durable; that takes a sync of the
    // folder.
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

RewriteNote::~RewriteNote()
{
    if (m_fd < 0)
        return;
    // Removed before the lock goes with the descriptor.
    if (!m_kept)
        ::unlink(m_path.constData());
    ::close(m_fd);
}

} // namespace detail
} // namespace fileaccess
