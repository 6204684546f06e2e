#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// While a save rewrites a file in place, the file is for a moment neither its old content
// nor its new. Before it starts, the save leaves a note naming the file and the copy of its
// old content, locked (flock) for as long as the save goes on, and removes it at the end: a
// note whose lock can be taken belongs to a save that was cut short (the program was
// killed), and the next start offers the old content back.
namespace fileaccess {

// The folder for the notes (the user's record folder, made private to the user); "", the
// default, keeps none.
void setRewriteNoteFolder(const QString& folder);

// A rewrite in place that was cut short, found by its note.
class InterruptedRewrite {
public:
    // The notes in folder whose saves have ended, each locked while its object lives, so
    // that another program starting meanwhile does not offer it too.
    static std::vector<InterruptedRewrite> find(const QString& folder);

    InterruptedRewrite(InterruptedRewrite&& other) noexcept;
    InterruptedRewrite& operator=(InterruptedRewrite&&) = delete;
    ~InterruptedRewrite();

    // The file that was being rewritten.
    QString file() const;
    // The hidden copy of its old content.
    QString copy() const;
    // The copy's content; false when it is gone, or not of the size the save gave it. (The
    // note is written once the copy is complete and synced; a fingerprint of the program's
    // would not do here, as it differs from one run of the program to the next.)
    bool readCopy(QByteArray& out) const;
    // Removes the copy, then the note.
    void remove();

private:
    InterruptedRewrite(int fd, QByteArray notePath) : m_fd(fd), m_notePath(std::move(notePath)) {}
    bool parse(const QByteArray& text);

    int m_fd;
    QByteArray m_notePath;
    QByteArray m_file;
    QByteArray m_copy;
    qint64 m_size = -1;
};

namespace detail {

// The note of one rewrite in place, made by write() and removed with the object unless kept.
class RewriteNote {
public:
    RewriteNote() = default;
    ~RewriteNote();
    RewriteNote(const RewriteNote&) = delete;
    RewriteNote& operator=(const RewriteNote&) = delete;

    // Notes that target is about to be rewritten, its old content (size bytes) in the file
    // copy. Where no note can be kept, the save goes on without one.
    void write(const QByteArray& target, const QByteArray& copy, qint64 size);
    // The copy stays for the user: so does the note, for the next start to offer it.
    void keep() { m_kept = true; }

private:
    int m_fd = -1;
    QByteArray m_path;
    bool m_kept = false;
};

} // namespace detail
} // namespace fileaccess
