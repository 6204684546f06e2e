#pragma once

#include "recovery/Record.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// The folder of recovery records and the records' files. A record is locked (flock) by
// the process that writes it for as long as that process lives, so a record whose lock
// can be taken belongs to a program that has ended; two running programs never touch
// each other's records.
namespace fileaccess::detail {
class Fd;
}

namespace recovery {

// $XDG_STATE_HOME/mossline, or ~/.local/state/mossline when XDG_STATE_HOME is not set
// (~/.qttest/state/mossline in QStandardPaths' test mode).
QString defaultFolder();

// Makes the folder (and the folders above it that are missing), private to the user
// (0700). False, with why (for the user) set, when it cannot be made, or when it is not
// safe to keep records in: a symbolic link, another user's folder, a folder others may
// write, or one in a folder that other users may change.
bool prepareFolder(const QString& folder, QString* why = nullptr);

class RecordFile : public RecordSource {
public:
    // A new record of this process in folder (made as prepareFolder makes it), created
    // private (0600) and locked; nullptr, with why set, when it cannot be.
    static std::unique_ptr<RecordFile> create(const QString& folder, QString* why = nullptr);
    // The record at path, locked, when no running program holds it; else nullptr. A
    // symbolic link, another user's file and a file in a folder prepareFolder would refuse
    // are never taken.
    static std::unique_ptr<RecordFile> lockIfOrphaned(const QString& path);
    // The same for the record name in the open folder dir, known to the user as path.
    static std::unique_ptr<RecordFile>
    lockIfOrphaned(const std::shared_ptr<const fileaccess::detail::Fd>& dir, const QString& path,
                   const QByteArray& name);
    ~RecordFile() override; // closes the file, which lets go of the lock
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const QString& path() const { return m_path; }
    bool append(QByteArrayView bytes);
    bool sync();
    // The whole record at once, for a look at a small one; the program reads records
    // with parse(), a piece at a time.
    QByteArray readAll() const;
    // The record a piece at a time, for parse().
    qint64 size() const override;
    bool read(qint64 offset, char* into, qsizetype n) const override;
    // The record's base kept beside it, as a clone of a file (sharing the file's blocks
    // where the file system can, so that it costs neither time nor space).
    QString basePath() const { return m_path + QStringLiteral(".base"); }
    // Makes basePath() a clone of the open file source; false, leaving nothing, where
    // the file system cannot clone.
    bool cloneBase(int source);
    // The base beside the record when it has this size (else nothing: it is not the base).
    QByteArray readBase(qint64 size) const;
    // Removes the record and its base.
    void remove();
    // Renames the record (and its base) so that it is never offered again but stays for
    // the user.
    QString setAside();

private:
    RecordFile(QString path, int fd, std::shared_ptr<const fileaccess::detail::Fd> folder,
               QByteArray name)
        : m_path(std::move(path)), m_fd(fd), m_folder(std::move(folder)), m_name(std::move(name))
    {
    }
    QString m_path;
    int m_fd;
    // The folder as it was opened and checked, and the record's name in it: the record and
    // its base are reached through it, never again by the folder's name.
    std::shared_ptr<const fileaccess::detail::Fd> m_folder;
    QByteArray m_name;
};

struct Orphan {
    std::unique_ptr<RecordFile> file;
    QDateTime lastWritten;
};

// The records in folder left by programs that have ended, newest first. They stay
// locked while the list lives. None, with why set, when the folder is there but
// prepareFolder would refuse it; none, why untouched, when there is no folder.
std::vector<Orphan> orphans(const QString& folder, QString* why = nullptr);

// For tests of a disk whose syncs fail: each record's sync then fails with this errno;
// 0, the default, does nothing.
namespace testhooks {
void setSyncFailure(int err);
} // namespace testhooks

} // namespace recovery
