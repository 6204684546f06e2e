#include "document/PieceSave.h"

#include "document/DocumentModel.h"
#include "document/LoadProgress.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace piecesave {
namespace {

std::function<void(testhooks::WriterStep)> g_writerStep;

void writerStep(testhooks::WriterStep step)
{
    if (g_writerStep)
        g_writerStep(step);
}

struct Encoded {
    std::optional<QByteArray> bytes;
    codec::Unencodable failure; // where in its piece, when bytes is empty
    qsizetype chars = 0;
};

Encoded encodeOne(const QString& piece, codec::Encoding enc)
{
    Encoded e;
    e.chars = piece.size();
    e.bytes = codec::encodePiece(piece, enc, &e.failure);
    return e;
}

FileResult cancelled()
{
    return FileResult::error(FileResult::Kind::Cancelled, QStringLiteral("保存を中止しました。"));
}

// The pieces between the model (on the window's thread) and the writer, in order. Each
// is encoded on the thread pool meanwhile; no more than a few are held at once.
class Queue {
public:
    // roomMade is called, on the taking thread, when a piece is taken from a full queue.
    Queue(int limit, std::function<void()> roomMade)
        : m_limit(limit), m_roomMade(std::move(roomMade))
    {
    }

    bool wantsMore()
    {
        const std::lock_guard lock(m_mutex);
        return !m_done && int(m_pieces.size()) < m_limit;
    }
    void push(QFuture<Encoded> piece)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_pieces.push_back(std::move(piece));
        }
        m_ready.notify_one();
    }
    void finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_one();
    }
    // The next piece, or nothing once all were taken (or the save stopped).
    std::optional<QFuture<Encoded>> take(const std::atomic<bool>& stop)
    {
        std::unique_lock lock(m_mutex);
        while (m_pieces.empty() && !m_done && !stop) {
            writerStep(testhooks::WriterStep::Waits);
            m_ready.wait(lock);
        }
        if (m_pieces.empty() || stop)
            return std::nullopt;
        const bool wasFull = int(m_pieces.size()) >= m_limit;
        QFuture<Encoded> f = std::move(m_pieces.front());
        m_pieces.pop_front();
        lock.unlock();
        if (wasFull && m_roomMade)
            m_roomMade();
        return f;
    }
    // For a stop flag set before: the writer either saw it already or, having checked it
    // under the lock, is waiting by the time the lock is free, and is woken. Without the
    // lock the wake could fall between its check and its wait, and be lost.
    void wake()
    {
        m_mutex.lock();
        m_mutex.unlock();
        m_ready.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<QFuture<Encoded>> m_pieces;
    bool m_done = false;
    const int m_limit;
    const std::function<void()> m_roomMade;
};

FileResult unencodable(const codec::Unencodable& where)
{
    FileResult r = FileResult::error(FileResult::Kind::Unencodable, QString());
    r.failure = where;
    return r;
}

// The chunks of the file, in order: the mark, then each piece's bytes, then the end.
// `nextPiece` gives the next encoded piece or nothing at the end.
class Chunks {
public:
    Chunks(const codec::Format& format, std::function<std::optional<Encoded>()> nextPiece)
        : m_writer(format), m_next(std::move(nextPiece))
    {
    }

    FileResult operator()(QByteArray& chunk)
    {
        if (!m_started) {
            m_started = true;
            chunk = m_writer.start();
            if (!chunk.isEmpty())
                return FileResult::success();
        }
        while (!m_ended) {
            std::optional<Encoded> e = m_next();
            if (!e) {
                m_ended = true;
                if (m_stopped)
                    return cancelled();
                chunk = m_writer.finish();
                return FileResult::success();
            }
            if (!e->bytes)
                return unencodable(e->failure);
            m_charsDone += e->chars;
            ++m_piecesDone;
            chunk = m_writer.append(std::move(*e->bytes));
            if (!chunk.isEmpty())
                return FileResult::success();
        }
        chunk.clear();
        return FileResult::success();
    }

    void setStopped() { m_stopped = true; }
    // A write that failed before the end: a character that cannot be written anywhere
    // is told first, as it would be before any file is touched.
    FileResult afterWriteFailure(FileResult failure)
    {
        if (failure.kind != FileResult::Kind::WriteFailed)
            return failure;
        QByteArray rest;
        while (!m_ended) {
            FileResult r = (*this)(rest);
            if (r.kind == FileResult::Kind::Unencodable)
                return r;
            if (!r.ok())
                break;
        }
        return failure;
    }
    qsizetype charsDone() const { return m_charsDone; }
    // Pieces fully written before a failing one.
    qsizetype piecesDone() const { return m_piecesDone; }

private:
    codec::PieceWriter m_writer;
    std::function<std::optional<Encoded>()> m_next;
    bool m_started = false;
    bool m_stopped = false;
    bool m_ended = false;
    qsizetype m_charsDone = 0;
    qsizetype m_piecesDone = 0;
};

// The bytes, once written, open again as the same text (or the save is refused).
fileaccess::ContentCheck reopenCheck(const codec::Format& format)
{
    return [format](QByteArrayView content) {
        if (const std::optional<codec::Unencodable> other = codec::reopenFailure(content, format))
            return unencodable(*other);
        return FileResult::success();
    };
}

// The line of a character the encoding cannot hold counts from the start of the text:
// the lines of the pieces before its own are added (the document is as it was).
void countEarlierLines(const DocumentModel& model, codec::Encoding enc, qsizetype pieces,
                       qsizetype pieceChars, codec::Unencodable& where)
{
    DocumentModel::Pieces reader(model, enc);
    QString piece;
    for (qsizetype i = 0; i < pieces && reader.next(piece, pieceChars); ++i)
        where.line += codec::lineEnds(piece);
}

FileResult saveHere(const DocumentModel& model, const QString& path, const codec::Format& format,
                    fileaccess::DiskState* state, qsizetype pieceChars, qsizetype chars)
{
    DocumentModel::Pieces reader(model, format.encoding);
    Chunks chunks(format, [&]() -> std::optional<Encoded> {
        QString piece;
        if (!reader.next(piece, pieceChars))
            return std::nullopt;
        return encodeOne(piece, format.encoding);
    });
    FileResult r = fileaccess::writeAll(
        path, [&](QByteArray& chunk) { return chunks(chunk); }, chars * 2, state,
        reopenCheck(format));
    r = chunks.afterWriteFailure(r);
    if (r.kind == FileResult::Kind::Unencodable && !r.failure.reopensAsOther)
        countEarlierLines(model, format.encoding, chunks.piecesDone(), pieceChars, r.failure);
    return r;
}

} // namespace

// The pieces are taken on the window's thread, a few milliseconds at a time, while the
// queue has room; they are encoded on the thread pool and written by a thread of the
// save's own. The window's event loop runs on meanwhile.
struct Background::State {
    State(const DocumentModel& m, const QString& p, const codec::Format& f, const Options& o)
        : model(m), path(p), format(f), options(o), chars(m.document()->characterCount()),
          queue(QThreadPool::globalInstance()->maxThreadCount() + 2, [this] { wakeProducer(); }),
          chunks(f, [this] { return nextEncoded(); }), reader(m, f.encoding)
    {
    }

    std::optional<Encoded> nextEncoded()
    {
        std::optional<QFuture<Encoded>> f = queue.take(stop);
        if (!f) {
            if (stop)
                chunks.setStopped();
            return std::nullopt;
        }
        f->waitForFinished();
        Encoded e = f->result();
        percent = int(100 * (chunks.charsDone() + e.chars) / std::max<qsizetype>(chars, 1));
        return e;
    }

    void write()
    {
        result = fileaccess::writeAll(
            path,
            [this](QByteArray& chunk) {
                // A stop while the last pieces were written changes nothing any more.
                if (stop)
                    chunks.setStopped();
                return stop ? cancelled() : chunks(chunk);
            },
            chars * 2, &disk, reopenCheck(format));
        if (!stop)
            result = chunks.afterWriteFailure(result);
        writerStep(testhooks::WriterStep::Finished);
    }

    // Takes pieces from the model while the queue has room, for a few milliseconds at a
    // time; then again at once after the events that came meanwhile, or once the writer
    // makes room.
    void produce()
    {
        QElapsedTimer slice;
        slice.start();
        while (!stop && queue.wantsMore()) {
            if (slice.elapsed() >= 8) {
                producer.start();
                return;
            }
            QString piece;
            if (!reader.next(piece, options.pieceChars)) {
                queue.finish();
                return;
            }
            queue.push(QtConcurrent::run(encodeOne, std::move(piece), format.encoding));
        }
        if (stop)
            queue.wake();
    }

    // From the writer's thread: the queue has room again.
    void wakeProducer()
    {
        QMetaObject::invokeMethod(&producer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }

    const DocumentModel& model;
    const QString path;
    const codec::Format format;
    const Options options;
    const qsizetype chars;
    std::atomic<int> percent{0};
    std::atomic<bool> stop{false};
    Queue queue;
    Chunks chunks;
    DocumentModel::Pieces reader;
    QTimer producer;
    QTimer shown;
    FileResult result;
    fileaccess::DiskState disk;
    QPointer<LoadProgress> progress;
    std::unique_ptr<QThread> writer;
    Done done;
};

Background::Background(const DocumentModel& model, const QString& path, const codec::Format& format,
                       const Options& options, Done done)
    : m_state(std::make_unique<State>(model, path, format, options))
{
    State& s = *m_state;
    s.done = std::move(done);
    s.progress = new LoadProgress(options.progressArea, QStringLiteral("保存中…"));
    QObject::connect(s.progress, &LoadProgress::stopRequested, s.progress, [this] { stop(); });
    QObject::connect(&s.shown, &QTimer::timeout, s.progress,
                     [&s] { s.progress->setValue(s.percent.load()); });
    s.producer.setSingleShot(true);
    s.producer.setInterval(0);
    QObject::connect(&s.producer, &QTimer::timeout, [&s] { s.produce(); });
    s.writer.reset(QThread::create([&s] { s.write(); }));
    QObject::connect(
        s.writer.get(), &QThread::finished, s.progress, [this] { finish(); }, Qt::QueuedConnection);
    s.shown.start(50);
    s.writer->start();
    s.producer.start();
}

Background::~Background()
{
    if (m_state) {
        stop();
        m_state->writer->wait();
        delete m_state->progress;
    }
}

void Background::stop()
{
    m_state->stop = true;
    m_state->queue.wake();
}

void Background::finish()
{
    if (!m_state)
        return;
    const std::unique_ptr<State> s = std::move(m_state);
    // Nothing more is taken from the model, even by a wake from the writer still queued.
    s->stop = true;
    s->producer.stop();
    s->shown.stop();
    s->writer->wait();
    FileResult r = s->result;
    if (r.kind == FileResult::Kind::Unencodable && !r.failure.reopensAsOther)
        countEarlierLines(s->model, s->format.encoding, s->chunks.piecesDone(),
                          s->options.pieceChars, r.failure);
    const fileaccess::DiskState disk = s->disk;
    Done done = std::move(s->done);
    // The progress goes before the caller hears of the end; its signal is not under way.
    if (s->progress)
        s->progress->deleteLater();
    done(r, disk);
}

FileResult save(const DocumentModel& model, const QString& path, const codec::Format& format,
                fileaccess::DiskState* state, const Options& options)
{
    const qsizetype chars = model.document()->characterCount();
    return saveHere(model, path, format, state, options.pieceChars, chars);
}

bool runsInBackground(const DocumentModel& model, const Options& options)
{
    return options.progressArea && model.document()->characterCount() >= options.backgroundFrom;
}

void testhooks::setWriterStep(std::function<void(WriterStep)> step)
{
    g_writerStep = std::move(step);
}

} // namespace piecesave
