#include "recovery/Journal.h"

#include "recovery/RecordStore.h"

#include "text/FileSystem.h"

#include "document/RichTextBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <atomic>

namespace recovery {
namespace {

QByteArray bootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

} // namespace

// The writer's side of one record. Only the writer's thread touches it, but baseLost.
struct Journal::Sink {
    std::unique_ptr<RecordFile> file;
    // The record could not be made or written: the text is not kept, for the reason why
    // (for the user).
    bool failed = false;
    QString why;
    // Some of the record is on the disk.
    bool synced = false;
    // The window has been sent the failure, or the first sync (see report).
    bool failureReported = false;
    bool syncReported = false;
    // The file changed between its loading and the copy of its bytes: the copy is not
    // what the edits apply to.
    std::atomic<bool> baseLost{false};

    bool append(QByteArrayView bytes)
    {
        if (!failed && file && !file->append(bytes))
            fail(errno);
        return !failed && file;
    }
    void sync()
    {
        if (!failed && file && !file->sync())
            fail(errno);
        synced = synced || (!failed && file);
    }
    void fail(int err)
    {
        fail(fileaccess::detail::reason(err, fileaccess::detail::Doing::Writing,
                                        QFile::encodeName(file->path())));
    }
    void fail(const QString& reason)
    {
        if (failed)
            return;
        why = reason;
        failed = true;
    }
    void close(bool removeIt)
    {
        if (file && removeIt)
            file->remove();
        file.reset();
    }
};

Journal::Journal(RichTextBox& box, QString folder, Timing timing, QObject* parent)
    : QObject(parent), m_box(box), m_folder(std::move(folder)), m_timing(timing),
      m_sink(std::make_shared<Sink>())
{
    m_writer.setMaxThreadCount(1);
    m_pause.setSingleShot(true);
    m_longest.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &Journal::flush);
    connect(&m_longest, &QTimer::timeout, this, &Journal::flush);
    if (Base now = textNow(QString()); !now.text.isEmpty())
        m_base = std::move(now);
    m_base.format = m_box.format();
    m_box.setEditObserver([this](qsizetype offset, qsizetype removed, const QString& inserted,
                                 const std::vector<qsizetype>& ownSeparators) {
        edited(offset, removed, inserted, ownSeparators);
    });
    connect(m_box.widget(), &TextView::caretMoved, this, &Journal::caretMoved);
    connect(m_box.widget(), &TextView::selectionChanged, this, &Journal::caretMoved);
}

Journal::~Journal()
{
    // Stops new edits first. The wait at the end matters because queued tasks may still use this
    // object.
    m_box.setEditObserver({});
    if (m_keep)
        flush();
    m_writer.start([sink = m_sink, keep = m_keep] { sink->close(!keep); });
    m_writer.waitForDone();
}

void Journal::startUntitled()
{
    restart(Base{});
}

void Journal::startFile(const QString& path)
{
    Base base;
    base.kind = BaseKind::FileBytes;
    base.path = path;
    // Only the file's state is noted here. Its bytes are copied when the first edits are flushed,
    // and writeBase uses this to tell whether the file has changed by then.
    base.loaded = statIdentity(path);
    restart(std::move(base));
}

void Journal::startNewFile(const QString& path)
{
    // An empty base: there are no bytes of the file to start from.
    Base base;
    base.path = path;
    restart(std::move(base));
}

Journal::Base Journal::textNow(const QString& path) const
{
    Base now;
    now.kind = BaseKind::Text;
    now.path = path;
    now.text = m_box.textWithLineEnds(now.ownSeparators);
    return now;
}

void Journal::startRestored(const QString& path)
{
    Base base = textNow(path);
    if (!path.isEmpty())
        base.loaded = statIdentity(path);
    restart(std::move(base));
    // Written at once: the record it came from is about to go.
    writeBaseNow();
    m_writer.waitForDone();
}

void Journal::restart(Base base)
{
    m_pause.stop();
    m_longest.stop();
    m_pending.clear();
    m_caretMoved = false;
    if (m_started)
        m_writer.start([sink = m_sink] { sink->close(true); });
    m_sink = std::make_shared<Sink>();
    m_started = false;
    base.format = m_box.format();
    m_base = std::move(base);
}

void Journal::edited(qsizetype offset, qsizetype removed, const QString& inserted,
                     const std::vector<qsizetype>& ownSeparators)
{
    m_pending += frames::edit(offset, removed, inserted, ownSeparators);
    // Each edit restarts the pause, but not the longest wait. If these were 1000 and 5000 ms,
    // typing every 500 ms would hold off the pause for ever, yet a flush would come 5 seconds
    // after the first waiting edit.
    m_pause.start(m_timing.pauseMs);
    if (!m_longest.isActive())
        m_longest.start(m_timing.longestMs);
}

void Journal::caretMoved()
{
    // While a load shows the file's first part, the caret is in that part, not the text.
    if (m_box.loading())
        return;
    m_caretMoved = true;
    // Edits wait already; before the first there is no record to write to.
    if (!m_started || !m_pending.isEmpty())
        return;
    m_pause.start(m_timing.pauseMs);
    if (!m_longest.isActive())
        m_longest.start(m_timing.longestMs);
}

QByteArray Journal::caretFrame() const
{
    const RichTextBox::Selection s = m_box.selection();
    return frames::caret({s.anchor, s.caret});
}

// The base is the text as it is now: it is written with the caret, without waiting for an
// edit.
void Journal::writeBaseNow()
{
    m_started = true;
    m_writer.start([this, sink = m_sink, base = m_base, caret = caretFrame()] {
        writeBase(sink, base, caret);
        report(*sink);
    });
}

void Journal::flush()
{
    m_pause.stop();
    m_longest.stop();
    if (m_sink->baseLost) {
        // Start again from the text as it is now, which holds every edit so far.
        restart(textNow(m_base.path));
        writeBaseNow();
        return;
    }
    if (m_pending.isEmpty() && !(m_caretMoved && m_started))
        return;
    if (!m_started) {
        m_started = true;
        m_writer.start([this, sink = m_sink, base = m_base] {
            writeBase(sink, base, {});
            report(*sink);
        });
    }
    m_pending += caretFrame();
    m_caretMoved = false;
    m_writer.start([this, sink = m_sink, edits = std::exchange(m_pending, {})] {
        if (sink->append(edits))
            sink->sync();
        report(*sink);
    });
}

void Journal::sync()
{
    flush();
    m_writer.waitForDone();
}

void Journal::keepOnExit()
{
    // Makes the destructor flush and close the record instead of removing it.
    m_keep = true;
    sync();
}

void Journal::tellFailure(const QString& why)
{
    if (!std::exchange(m_failureTold, true))
        emit writeFailed(m_folder, why);
}

// On the writer's thread, after each write of a record: the window hears of the record's
// failure as soon as it is found, and of its first write that reached the disk, which
// ends the silence after a failure told.
void Journal::report(Sink& sink)
{
    if (sink.failed && !std::exchange(sink.failureReported, true))
        QMetaObject::invokeMethod(
            this, [this, why = sink.why] { tellFailure(why); }, Qt::QueuedConnection);
    else if (sink.synced && !std::exchange(sink.syncReported, true))
        QMetaObject::invokeMethod(
            this, [this] { m_failureTold = false; }, Qt::QueuedConnection);
}

QString Journal::recordPath()
{
    // The writer sets and clears the file, so it must be idle before the file is looked at here.
    m_writer.waitForDone();
    return m_sink->file ? m_sink->file->path() : QString();
}

// On the writer's thread: creates the record with its header and base.
void Journal::writeBase(const std::shared_ptr<Sink>& sink, const Base& base,
                        const QByteArray& caret) const
{
    QString why;
    sink->file = RecordFile::create(m_folder, &why);
    if (!sink->file)
        return sink->fail(why);
    RecordHeader header;
    header.pid = QCoreApplication::applicationPid();
    header.bootId = bootId();
    header.startedMs = QDateTime::currentMSecsSinceEpoch();
    header.path = base.path;
    header.format = base.format;
    header.base = base.kind;
    if (!sink->append(frames::header(header)))
        return;
    qint64 total = 0;
    std::optional<FileIdentity> identity;
    const auto lost = [&] {
        sink->baseLost = true;
        sink->close(true);
    };
    if (base.kind == BaseKind::FileBytes) {
        QFile source(base.path);
        QCryptographicHash hash(kIdentityHash);
        const std::optional<FileIdentity> before = statIdentity(base.path);
        if (!base.loaded || !before || !before->sameStat(*base.loaded) ||
            !source.open(QIODevice::ReadOnly))
            return lost();
        // A clone shares the file's blocks and costs nothing where the file system can
        // make one; else the bytes are copied into the record.
        const bool cloned = sink->file->cloneBase(source.handle());
        if (cloned) {
            QFile clone(sink->file->basePath());
            if (!clone.open(QIODevice::ReadOnly) || !hash.addData(&clone)) {
                sink->fail(EIO);
                return;
            }
            total = clone.size();
            if (!sink->append(frames::baseClone(total, hash.result())))
                return;
        } else {
            while (!source.atEnd()) {
                const QByteArray piece = source.read(kBasePiece);
                if (piece.isEmpty())
                    break;
                hash.addData(piece);
                total += piece.size();
                if (!sink->append(frames::basePiece(BaseKind::FileBytes, piece)))
                    return;
            }
        }
        const std::optional<FileIdentity> after = statIdentity(base.path);
        if (!after || !after->sameStat(*base.loaded) || total != after->size)
            return lost();
        identity = *after;
        identity->hash = hash.result();
        // The base's bytes in the record: none for a clone.
        if (cloned)
            total = 0;
    } else if (base.kind == BaseKind::Text) {
        for (qsizetype at = 0; at < base.text.size(); at += kBasePiece) {
            const QStringView piece = QStringView(base.text).mid(at, kBasePiece);
            total += piece.size() * 2;
            if (!sink->append(frames::basePiece(piece)))
                return;
        }
        if (!base.ownSeparators.empty() &&
            !sink->append(frames::baseSeparators(base.ownSeparators)))
            return;
        if (base.loaded) {
            identity = readIdentity(base.path);
            if (identity && !identity->sameStat(*base.loaded))
                identity.reset();
        }
    }
    if (!sink->append(frames::baseEnd(total)))
        return;
    if (identity)
        sink->append(frames::identity(*identity));
    if (!caret.isEmpty())
        sink->append(caret);
    sink->sync();
}

} // namespace recovery
