#include "buffer/BufferSave.h"

#include "text/Converters.h"
#include "text/IconvConverter.h"
#include "text/Parallel.h"
#include "text/SecondCodes.h"

#include <QFuture>
#include <QObject>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <deque>
#include <optional>

namespace buffersave {

using codec::Encoding;

namespace {

std::function<void(testhooks::WriterStep)> g_writerStep;

void writerStep(testhooks::WriterStep step)
{
    if (g_writerStep)
        g_writerStep(step);
}

std::function<void(qsizetype)> g_encoderStep;

FileResult cancelled()
{
    return FileResult::error(FileResult::Kind::Cancelled, QStringLiteral("保存を中止しました。"));
}

FileResult unencodable(const codec::Unencodable& where)
{
    FileResult r = FileResult::error(FileResult::Kind::Unencodable, QString());
    r.failure = where;
    return r;
}

// Whether the encoding may end a piece between any two characters a snapshot's piece
// ends between. The encodings iconv writes may not (JIS X 0213 writes a kana and its
// semi-voiced mark as one code; ISO-2022-JP-2004 ends a piece only after a line feed):
// there the text before a piece's first place to cut and after its last is encoded on
// the writer's thread, with that of the pieces beside it.
bool cutsAnywhere(Encoding enc)
{
    return !codec::iconvcodec::handles(enc);
}

// The bytes of a piece in order: runs the encoder wrote (in the converter's own form
// for ISO-2022-JP, characters with two codes already in the file's form), and runs the
// file had (kept bytes) between them.
struct Part {
    bool kept = false;
    QByteArray bytes;
};

// Appends the parts of text, each run of kept bytes in place of what the encoder would
// write for its characters.
bool encodeText(const codec::Format& format, QStringView text,
                const std::vector<textbuf::Snapshot::SavePiece::Kept>& kept,
                std::vector<Part>& parts)
{
    const Encoding enc = format.encoding;
    const bool second = enc == Encoding::Cp932 || enc == Encoding::EucJp;
    const auto plain = [&](qsizetype from, qsizetype to) {
        if (from >= to)
            return true;
        if (parts.empty() || parts.back().kept)
            parts.push_back({false, {}});
        QByteArray& out = parts.back().bytes;
        const qsizetype start = out.size();
        if (!codec::convert::encodePiece(enc, text.sliced(from, to - from), out))
            return false;
        if (second)
            codec::secondcodes::writeIn(enc, format.secondForm, out, start);
        return true;
    };
    qsizetype at = 0;
    for (const textbuf::Snapshot::SavePiece::Kept& k : kept) {
        if (k.at < at || k.at + k.length > text.size())
            continue;
        if (!plain(at, k.at))
            return false;
        // Runs of single characters side by side go as one.
        if (!parts.empty() && parts.back().kept && enc != Encoding::Iso2022Jp)
            parts.back().bytes += k.bytes;
        else
            parts.push_back({true, k.bytes});
        at = k.at + k.length;
    }
    return plain(at, text.size());
}

// One piece of the snapshot, encoded.
struct Encoded {
    bool ok = true;
    std::vector<Part> parts;
    // Where pieces may not end anywhere: the text before the piece's first place to cut
    // and after its last, not encoded yet; the whole text as head if it has none.
    QString head;
    QString tail;
    bool whole = false;
    qsizetype chars = 0;
};

Encoded encodeAt(const textbuf::Snapshot& snapshot, qsizetype index, qsizetype pieceChars,
                 const codec::Format& format)
{
    if (g_encoderStep)
        g_encoderStep(index);
    const textbuf::Snapshot::SavePiece piece = snapshot.savePiece(index, pieceChars);
    Encoded e;
    e.chars = piece.text.size();
    const QStringView text = piece.text;
    if (cutsAnywhere(format.encoding)) {
        e.ok = encodeText(format, text, piece.kept, e.parts);
        return e;
    }
    const auto mayCut = [&](qsizetype k) {
        return codec::mayCutBetween(format.encoding, text[k - 1], text[k]);
    };
    qsizetype first = 1;
    while (first < text.size() && !mayCut(first))
        ++first;
    if (first >= text.size()) {
        e.whole = true;
        e.head = piece.text;
        return e;
    }
    qsizetype last = text.size() - 1;
    while (last > first && !mayCut(last))
        --last;
    e.head = text.first(first).toString();
    e.tail = text.sliced(last).toString();
    e.ok = encodeText(format, text.sliced(first, last - first), {}, e.parts);
    return e;
}

// The pieces of a snapshot in order, each encoded on the thread pool while those before
// it are written; no more than a few are held at once.
class Pieces {
public:
    Pieces(const textbuf::Snapshot& snapshot, qsizetype pieceChars, const codec::Format& format)
        : m_snapshot(snapshot), m_pieceChars(pieceChars), m_format(format),
          m_count(snapshot.pieceCount(pieceChars)),
          m_limit(QThreadPool::globalInstance()->maxThreadCount() + 2)
    {
    }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;
    ~Pieces()
    {
        for (QFuture<Encoded>& f : m_running)
            f.waitForFinished();
    }

    std::optional<Encoded> next()
    {
        while (qsizetype(m_running.size()) < m_limit && m_started < m_count) {
            m_running.push_back(
                QtConcurrent::run(encodeAt, m_snapshot, m_started, m_pieceChars, m_format));
            ++m_started;
        }
        if (m_running.empty())
            return std::nullopt;
        QFuture<Encoded> f = std::move(m_running.front());
        m_running.pop_front();
        if (!f.isFinished())
            writerStep(testhooks::WriterStep::Waits);
        f.waitForFinished();
        return f.result();
    }

private:
    const textbuf::Snapshot m_snapshot;
    const qsizetype m_pieceChars;
    const codec::Format m_format;
    const qsizetype m_count;
    const qsizetype m_limit;
    qsizetype m_started = 0;
    std::deque<QFuture<Encoded>> m_running;
};

// The chunks of the file, in order: the mark, then each piece's bytes, then the end.
class Chunks {
public:
    Chunks(const codec::Format& format, Pieces& pieces, qint64 chars, std::atomic<int>* percent)
        : m_format(format), m_writer(standardForm(format)), m_pieces(pieces), m_chars(chars),
          m_percent(percent)
    {
    }

    FileResult operator()(QByteArray& chunk)
    {
        chunk.clear();
        if (!m_started) {
            m_started = true;
            chunk = m_writer.start();
            if (!chunk.isEmpty())
                return FileResult::success();
        }
        while (!m_ended) {
            std::optional<Encoded> e = m_pieces.next();
            if (!e) {
                m_ended = true;
                std::vector<Part> last;
                if (!m_carry.isEmpty() && !encodeText(m_format, m_carry, {}, last))
                    return failed();
                chunk = write(last);
                // A file whose own bytes end it (in kanji with no return to ASCII, say)
                // ends as it did while they are untouched.
                chunk += m_writer.finish(!m_endsKept);
                return FileResult::success();
            }
            m_done += e->chars;
            if (m_percent)
                *m_percent =
                    int(std::min<qint64>(100, 100 * m_done / std::max<qint64>(m_chars, 1)));
            if (!e->ok)
                return failed();
            if (e->whole) {
                m_carry += e->head;
                continue;
            }
            if (!m_carry.isEmpty() || !e->head.isEmpty()) {
                m_carry += e->head;
                std::vector<Part> joined;
                if (!encodeText(m_format, m_carry, {}, joined))
                    return failed();
                chunk = write(joined);
            }
            m_carry = e->tail;
            chunk += write(e->parts);
            if (!chunk.isEmpty())
                return FileResult::success();
        }
        return FileResult::success();
    }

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

private:
    // The pieces come with characters with two codes in the file's form already, and the
    // kept bytes as they were: the writer must not write them again.
    static codec::Format standardForm(codec::Format format)
    {
        format.secondForm = codec::SecondForm::Standard;
        return format;
    }
    QByteArray write(const std::vector<Part>& parts)
    {
        QByteArray out;
        for (const Part& p : parts)
            out += p.kept ? m_writer.appendKept(p.bytes) : m_writer.append(p.bytes);
        if (!parts.empty())
            m_endsKept = parts.back().kept;
        return out;
    }
    FileResult failed()
    {
        m_ended = true;
        return unencodable({});
    }

    const codec::Format m_format;
    codec::PieceWriter m_writer;
    Pieces& m_pieces;
    const qint64 m_chars;
    std::atomic<int>* m_percent;
    QString m_carry;
    qint64 m_done = 0;
    bool m_started = false;
    bool m_ended = false;
    bool m_endsKept = false; // the last bytes written are kept bytes
};

// Where the first character the encoding cannot hold is, its line counted from the start
// of the text.
codec::Unencodable locate(const textbuf::Snapshot& snapshot, Encoding enc, qsizetype pieceChars)
{
    qsizetype lines = 0;
    const qsizetype count = snapshot.pieceCount(pieceChars);
    for (qsizetype i = 0; i < count; ++i) {
        const QString text = snapshot.savePiece(i, pieceChars).text;
        codec::Unencodable where;
        if (!codec::encodePiece(text, enc, &where)) {
            where.line += lines;
            return where;
        }
        lines += codec::lineEnds(text);
    }
    return {};
}

// The bytes, once written, open again as the same text (or the save is refused).
fileaccess::ContentCheck reopenCheck(const codec::Format& format)
{
    return [format](QByteArrayView content) {
        if (const std::optional<codec::Unencodable> other = codec::reopenFailure(content, format))
            return unencodable(*other);
        return FileResult::success();
    };
}

FileResult write(const textbuf::Snapshot& snapshot, const QString& path,
                 const codec::Format& format, fileaccess::DiskState* state, const Options& options,
                 const std::atomic<bool>* stop, std::atomic<int>* percent)
{
    const qsizetype pieceChars = std::max<qsizetype>(1, options.pieceChars);
    Pieces pieces(snapshot, pieceChars, format);
    Chunks chunks(format, pieces, snapshot.size(), percent);
    FileResult r = fileaccess::writeAll(
        path,
        [&](QByteArray& chunk) {
            // A stop while the last pieces were written changes nothing any more.
            if (stop && *stop)
                return cancelled();
            return chunks(chunk);
        },
        snapshot.size() * 2, state, reopenCheck(format));
    if (!(stop && *stop))
        r = chunks.afterWriteFailure(r);
    if (r.kind == FileResult::Kind::Unencodable && !r.failure.reopensAsOther)
        r.failure = locate(snapshot, format.encoding, pieceChars);
    return r;
}

} // namespace

FileResult save(const textbuf::Snapshot& snapshot, const QString& path, const codec::Format& format,
                fileaccess::DiskState* state, const Options& options)
{
    return write(snapshot, path, format, state, options, nullptr, nullptr);
}

struct Background::State {
    textbuf::Snapshot snapshot;
    QString path;
    codec::Format format;
    Options options;
    std::atomic<int> percent{0};
    std::atomic<bool> stop{false};
    FileResult result;
    fileaccess::DiskState disk;
    Done done;
    // Lives on the thread that made the save: done is called there. Deleted later, since
    // the call comes through it.
    QObject* context = new QObject;
    std::unique_ptr<QThread> writer;
};

Background::Background(textbuf::Snapshot snapshot, const QString& path, const codec::Format& format,
                       const Options& options, Done done)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.snapshot = std::move(snapshot);
    s.path = path;
    s.format = format;
    s.options = options;
    s.done = std::move(done);
    s.writer.reset(QThread::create([&s] {
        s.result = write(s.snapshot, s.path, s.format, &s.disk, s.options, &s.stop, &s.percent);
        writerStep(testhooks::WriterStep::Finished);
    }));
    QObject::connect(
        s.writer.get(), &QThread::finished, s.context, [this] { finish(); }, Qt::QueuedConnection);
    s.writer->start();
}

Background::~Background()
{
    if (m_state) {
        stop();
        m_state->writer->wait();
        delete m_state->context;
    }
}

void Background::stop()
{
    if (m_state)
        m_state->stop = true;
}

int Background::percent() const
{
    return m_state ? m_state->percent.load() : 100;
}

void Background::finish()
{
    if (!m_state)
        return;
    const std::unique_ptr<State> s = std::move(m_state);
    s->writer->wait();
    s->context->deleteLater();
    Done done = std::move(s->done);
    const FileResult r = s->result;
    const fileaccess::DiskState disk = s->disk;
    done(r, disk);
}

void testhooks::setWriterStep(std::function<void(WriterStep)> step)
{
    g_writerStep = std::move(step);
}

void testhooks::setEncoderStep(std::function<void(qsizetype)> step)
{
    g_encoderStep = std::move(step);
}

} // namespace buffersave
