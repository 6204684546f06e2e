#pragma once

#include "recovery/Record.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <memory>

class RichTextBox;

namespace recovery {

// Keeps the recovery record of the document shown in a RichTextBox: it is told where
// the text came from (start…) and follows every edit. Edits are gathered in memory and
// written, with the data synced to the disk, a moment after typing pauses and at least
// every few seconds while it goes on, on a thread of its own, each time with where the
// caret is; the caret moved alone is written the same way. Nothing is written until the
// first edit, and a new start removes the old record.
class Journal : public QObject {
    Q_OBJECT
public:
    struct Timing {
        int pauseMs = 1000;   // written this long after the last edit
        int longestMs = 3000; // and at the latest this long after the first unwritten one
    };
    // The text box shows now is the start (untitled).
    Journal(RichTextBox& box, QString folder, Timing timing, QObject* parent = nullptr);
    Journal(RichTextBox& box, QString folder) : Journal(box, std::move(folder), Timing{}) {}
    // Removes the record, unless keepOnExit() was called.
    ~Journal() override;

    // The text is now an untitled new document's (empty).
    void startUntitled();
    // The text is now what the file at path holds (just loaded or saved).
    void startFile(const QString& path);
    // The text is now an empty new document that Save writes to path, where no file is
    // yet.
    void startNewFile(const QString& path);
    // The text shown was put back from a record: path "" when it is shown untitled. Its
    // record is written before this returns.
    void startRestored(const QString& path);

    // Hands the gathered edits to the writer now.
    void flush();
    // Flushes and waits until the record is on the disk.
    void sync();
    // Syncs, and keeps the record when the program ends (it ends unfinished).
    void keepOnExit();

    // The record file, "" while there is none (waits for the writer).
    QString recordPath();

    // No record can be kept, for the reason why (found elsewhere: where the records of
    // ended programs are looked for). Told as a failure of the record's own.
    void tellFailure(const QString& why);

signals:
    // No record can be made or written in folder, for the reason why. Told once, as soon
    // as it is found, and then not again until a record has reached the disk since.
    void writeFailed(const QString& folder, const QString& why);

private:
    struct Base {
        BaseKind kind = BaseKind::Empty;
        QString path;
        // The file as the text was loaded, saved or put back; none when the text is not
        // tied to the file as it is.
        std::optional<FileIdentity> loaded;
        QString text;                         // Text
        std::vector<qsizetype> ownSeparators; // in text
        codec::Format format;
    };
    struct Sink;

    void edited(qsizetype offset, qsizetype removed, const QString& inserted,
                const std::vector<qsizetype>& ownSeparators);
    void caretMoved();
    QByteArray caretFrame() const;
    // A base of the text as it is now.
    Base textNow(const QString& path) const;
    void restart(Base base);
    void writeBaseNow();
    // On the writer's thread; caret (a frame, or empty) follows the base.
    void writeBase(const std::shared_ptr<Sink>& sink, const Base& base,
                   const QByteArray& caret) const;
    void report(Sink& sink);

    RichTextBox& m_box;
    QString m_folder;
    Timing m_timing;
    Base m_base;
    std::shared_ptr<Sink> m_sink;
    bool m_started = false; // the record's creation has been handed to the writer
    bool m_keep = false;
    bool m_failureTold = false; // and no record has reached the disk since
    QByteArray m_pending;
    bool m_caretMoved = false; // since the record was last written
    QTimer m_pause;
    QTimer m_longest;
    QThreadPool m_writer; // one thread: the jobs run in order
};

} // namespace recovery
