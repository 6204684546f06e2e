/*
 * Creates, finds, reads and removes record files, using a lock held through the open descriptor to
 * tell records in use from abandoned ones. create locks a file under a temporary name and only
 * then renames it to the name orphans searches for; orphans keeps those whose lock lockIfOrphaned
 * can take. A RecordFile owns its descriptor, and with it the lock, until it is destroyed. The
 * base clone's name is derived from the record's path, so removing or renaming a record deals with
 * both. append only hands bytes to the system; sync has to follow for them to last through a power
 * cut.
 */
#include "recovery/RecordStore.h"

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

#include <algorithm>
#include <cerrno>

namespace recovery {
namespace {

// orphans matches names ending in this. Names ending in .new, .base or .damaged do not, which
// keeps unfinished files, clones and records set aside out of its list.
const QString kSuffix = QStringLiteral(".record");

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Makes a new directory entry (a created or renamed file) last through a power cut.
void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value counts as unset; otherwise the folder would depend on the current
    // directory.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + (QStandardPaths::isTestModeEnabled()
                                       ? QStringLiteral("/.qttest/state")
                                       : QStringLiteral("/.local/state"));
    return base + QStringLiteral("/mossline");
}

bool prepareFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // Applied to a folder that already existed too, so wider permissions are narrowed. Fails when
    // the folder belongs to another user.
    return ::chmod(native(folder).constData(), 0700) == 0;
}

std::unique_ptr<RecordFile> RecordFile::create(const QString& folder)
{
    if (!prepareFolder(folder))
        return nullptr;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The process id and 16 hex digits, padded with zeros: process 123 and the value 255 give
        // 123-00000000000000ff.
        const QString name =
            QStringLiteral("%1-%2")
                .arg(QCoreApplication::applicationPid())
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const QString fresh = folder + u'/' + name + QStringLiteral(".new");
        const int fd = ::open(native(fresh).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name already taken is worth another try; other errors would most likely
            // repeat.
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // Locked before it has a name that others look at, so nobody takes it for the
        // record of an ended program.
        const QString path = folder + u'/' + name + kSuffix;
        // The lock belongs to the open file, not to its name, so it survives the rename.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::rename(native(fresh).constData(), native(path).constData()) != 0) {
            ::unlink(native(fresh).constData());
            ::close(fd);
            return nullptr;
        }
        syncFolder(folder);
        return std::unique_ptr<RecordFile>(new RecordFile(path, fd));
    }
    return nullptr;
}

std::unique_ptr<RecordFile> RecordFile::lockIfOrphaned(const QString& path)
{
    // O_NOFOLLOW refuses a symbolic link in the record's place.
    const int fd = ::open(native(path).constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::getuid()) {
        ::close(fd);
        return nullptr;
    }
    // Taken between our open and our lock by one who then removed it: nothing to offer.
    struct stat now {};
    if (::stat(native(path).constData(), &now) != 0 || now.st_ino != st.st_ino ||
        now.st_dev != st.st_dev) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RecordFile>(new RecordFile(path, fd));
}

RecordFile::~RecordFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RecordFile::append(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    // write may take only part of the bytes, so the rest is offered again. When this returns
    // false, part of a frame may already be in the file; parse stops at such a frame.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool RecordFile::sync()
{
    return ::fdatasync(m_fd) == 0;
}

QByteArray RecordFile::readAll() const
{
    QFile file;
    // Without DontCloseHandle, the QFile would close m_fd on leaving and so drop the lock.
    if (!file.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    // The descriptor's position stands wherever earlier writes left it. Moving it does not disturb
    // append, since O_APPEND puts writes at the end.
    file.seek(0);
    return file.readAll();
}

bool RecordFile::cloneBase(int source)
{
    const QByteArray target = native(basePath());
    // O_EXCL means an existing base is never overwritten: the call fails and leaves that file
    // alone.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool cloned = ::ioctl(fd, FICLONE, source) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!cloned)
        ::unlink(target.constData());
    return cloned;
}

QByteArray RecordFile::readBase() const
{
    QFile file(basePath());
    // A missing file and an empty one both give an empty array; attachClone tells them apart from
    // the right bytes by size and hash.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void RecordFile::remove()
{
    ::unlink(native(basePath()).constData());
    ::unlink(native(m_path).constData());
}

QString RecordFile::setAside()
{
    const QString aside = m_path + QStringLiteral(".damaged");
    // Taken while m_path still has the old name, because basePath() is derived from it.
    const QString oldBase = basePath();
    if (::rename(native(m_path).constData(), native(aside).constData()) != 0)
        return {};
    ::rename(native(oldBase).constData(), native(aside + QStringLiteral(".base")).constData());
    syncFolder(QFileInfo(m_path).path());
    m_path = aside;
    return aside;
}

std::vector<Orphan> orphans(const QString& folder)
{
    std::vector<Orphan> out;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {u'*' + kSuffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // The lock also fails on records this same process has open, because flock treats separate
        // opens of a file as rivals; its own live records are therefore left out.
        if (auto file = RecordFile::lockIfOrphaned(entry.filePath()))
            out.push_back({std::move(file), entry.lastModified()});
    }
    std::sort(out.begin(), out.end(),
              [](const Orphan& a, const Orphan& b) { return a.lastWritten > b.lastWritten; });
    return out;
}

} // namespace recovery
