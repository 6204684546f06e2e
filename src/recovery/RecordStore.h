#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// The folder of recovery records and the records' files. A record is locked (flock) by
// the process that writes it for as long as that process lives, so a record whose lock
// can be taken belongs to a program that has ended; two running programs never touch
// each other's records.
namespace recovery {

// $XDG_STATE_HOME/mossline, or ~/.local/state/mossline when XDG_STATE_HOME is not set
// (~/.qttest/state/mossline in QStandardPaths' test mode).
QString defaultFolder();

// Makes the folder, private to the user (0700). False when it cannot be made.
bool prepareFolder(const QString& folder);

class RecordFile {
public:
    // A new record of this process in folder, created private (0600) and locked.
    static std::unique_ptr<RecordFile> create(const QString& folder);
    // The record at path, locked, when no running program holds it; else nullptr.
    static std::unique_ptr<RecordFile> lockIfOrphaned(const QString& path);
    ~RecordFile(); // closes the file, which lets go of the lock
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const QString& path() const { return m_path; }
    bool append(QByteArrayView bytes);
    bool sync();
    QByteArray readAll() const;
    // The record's base kept beside it, as a clone of a file (sharing the file's blocks
    // where the file system can, so that it costs neither time nor space).
    QString basePath() const { return m_path + QStringLiteral(".base"); }
    // Makes basePath() a clone of the open file source; false, leaving nothing, where
    // the file system cannot clone.
    bool cloneBase(int source);
    QByteArray readBase() const;
    // Removes the record and its base.
    void remove();
    // Renames the record (and its base) so that it is never offered again but stays for
    // the user.
    QString setAside();

private:
    RecordFile(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    QString m_path;
    int m_fd;
};

struct Orphan {
    std::unique_ptr<RecordFile> file;
    QDateTime lastWritten;
};

// The records in folder left by programs that have ended, newest first. They stay
// locked while the list lives.
std::vector<Orphan> orphans(const QString& folder);

} // namespace recovery
