#include "text/Parallel.h"

#include "text/Converters.h"
#include "text/LineEnds.h"
#include "text/SecondCodes.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace codec::parallel {
namespace {

constexpr qsizetype kPieceBytes = 1 << 20;
constexpr qsizetype kPieceChars = 1 << 19;
// What a decode looks at alone first.
constexpr qsizetype kFirstLook = 1 << 16;
// What the converters ask room for, a UTF-16 code unit, at the most (ISO-2022-JP's
// escapes around a kanji).
constexpr qsizetype kMostBytesPerChar = 12;

} // namespace

void forEach(int count, const std::function<void(int)>& job)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable allDone;
        int next = 0;    // the next job to begin
        int running = 0; // jobs begun and not yet ended
        // The first exception a job threw (memory running out, say): no job begins after
        // it, and the caller gets it once every job begun has ended. Thrown on the pool's
        // thread, it would end the program.
        std::exception_ptr failure;
        int jobs = 0;
        bool over() const { return next >= jobs || failure; }
    };
    const auto shared = std::make_shared<Shared>();
    shared->jobs = count;
    const auto work = [shared, &job] {
        for (;;) {
            int i = 0;
            {
                const std::lock_guard lock(shared->mutex);
                // A helper the pool starts late finds it all over, and never touches job.
                if (shared->over())
                    return;
                i = shared->next++;
                ++shared->running;
            }
            std::exception_ptr failure;
            try {
                job(i);
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard lock(shared->mutex);
            --shared->running;
            if (failure && !shared->failure)
                shared->failure = failure;
            if (shared->running == 0 && shared->over())
                shared->allDone.notify_all();
        }
    };
    const int helpers = std::min(count, threads()) - 1;
    for (int i = 0; i < helpers; ++i)
        QThreadPool::globalInstance()->start(work);
    work();
    std::unique_lock lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->running == 0 && shared->over(); });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

int threads()
{
    return std::max(1, QThread::idealThreadCount());
}

namespace {

// The line ends of one decoded piece, turned into '\n' there. A CR that ends the piece
// and an LF that starts the next are one CRLF; they are put together once both are known.
struct PieceLines {
    LineEndRecord ends;
    bool startsWithLf = false;
    bool endsWithCr = false;

    // Turns the line ends of [begin, begin + size) into '\n'; the new size.
    qsizetype split(QChar* begin, qsizetype size)
    {
        ends.clear();
        startsWithLf = size > 0 && begin[0] == u'\n';
        endsWithCr = size > 0 && begin[size - 1] == u'\r';
        return toLineFeeds(begin, size, ends);
    }
};

// Without keepText, the pieces are only checked: the answer is an empty text.
std::optional<QString> decodeWith(Encoding enc, QByteArrayView bytes, const Done& done,
                                  qsizetype pieceBytes, LineEndRecord* ends, bool keepText = true)
{
    if (pieceBytes <= 0)
        pieceBytes = kPieceBytes;
    // Bytes of another encoding are mostly refused at their start: then nothing more is
    // made or started. (A cut may come far later, for ISO-2022-JP: then no first look.)
    if (bytes.size() > kFirstLook && pieceBytes > kFirstLook) {
        const qsizetype to = convert::cut(enc, bytes, 0, kFirstLook);
        QString start(to <= 2 * kFirstLook ? convert::decodedBound(enc, to) : 0, Qt::Uninitialized);
        if (!start.isEmpty() && !convert::decodePiece(enc, bytes.first(to), start.data()))
            return std::nullopt;
    }
    // Each piece of a round is decoded into the text itself, after the room the pieces
    // before it in the round may take, and moved down to follow them once the round is
    // done: no buffer the size of a piece a core. (Only checked, the pieces go into
    // buffers of their own.) The room: one more code unit a piece than the whole text's.
    const int width = threads();
    QString text;
    if (keepText)
        text.resize(convert::decodedBound(enc, bytes.size()) + width);
    qsizetype length = 0;
    std::vector<QString> buffers(keepText ? 0 : static_cast<size_t>(width));
    std::vector<QByteArrayView> pieces(static_cast<size_t>(width));
    std::vector<qsizetype> starts(static_cast<size_t>(width));
    std::vector<qsizetype> lengths(static_cast<size_t>(width));
    std::vector<char> ok(static_cast<size_t>(width));
    std::vector<PieceLines> lines(ends ? static_cast<size_t>(width) : 0);
    // Whether the text so far ends in a CR that was taken for a line end of its own.
    bool lastEndsWithCr = false;
    for (qsizetype from = 0; from < bytes.size();) {
        int count = 0;
        for (; count < width && from < bytes.size(); ++count) {
            const qsizetype to = convert::cut(enc, bytes, from, pieceBytes);
            pieces[size_t(count)] = bytes.sliced(from, to - from);
            starts[size_t(count)] =
                count == 0 ? length
                           : starts[size_t(count) - 1] +
                                 convert::decodedBound(enc, pieces[size_t(count) - 1].size());
            // Buffers are made here, not on the pool's threads, whose own heaps would
            // keep the memory once the decode is done.
            if (!keepText)
                buffers[size_t(count)].resize(convert::decodedBound(enc, to - from));
            if (ends)
                lines[size_t(count)].ends.reserve(to - from);
            from = to;
        }
        QChar* const base = keepText ? text.data() : nullptr;
        forEach(count, [&](int i) {
            const QByteArrayView piece = pieces[size_t(i)];
            QChar* const out = keepText ? base + starts[size_t(i)] : buffers[size_t(i)].data();
            QChar* const end = convert::decodePiece(enc, piece, out);
            ok[size_t(i)] = end != nullptr;
            lengths[size_t(i)] = end ? end - out : 0;
            if (end && ends)
                lengths[size_t(i)] = lines[size_t(i)].split(out, end - out);
        });
        if (std::find(ok.begin(), ok.begin() + count, 0) != ok.begin() + count)
            return std::nullopt;
        if (!keepText) {
            if (done && !done(from))
                return std::nullopt;
            continue;
        }
        // Where each piece's characters start in its room: after an LF that completes the
        // CRLF before it.
        std::vector<qsizetype> skip(static_cast<size_t>(count));
        for (int i = 0; ends && i < count; ++i) {
            const PieceLines& piece = lines[size_t(i)];
            if (lengths[size_t(i)] == 0)
                continue;
            qsizetype first = 0;
            if (lastEndsWithCr && piece.startsWithLf) {
                ends->setLast(LineEnd::CRLF);
                skip[size_t(i)] = 1;
                --lengths[size_t(i)];
                first = 1;
            }
            ends->append(piece.ends, first);
            lastEndsWithCr = piece.endsWithCr;
        }
        // In order: a piece only moves down, never past the room of the next.
        for (int i = 0; i < count; ++i) {
            const QChar* const piece = base + starts[size_t(i)] + skip[size_t(i)];
            if (piece != base + length)
                std::memmove(base + length, piece, size_t(lengths[size_t(i)]) * sizeof(QChar));
            length += lengths[size_t(i)];
        }
        if (done && !done(from))
            return std::nullopt;
    }
    text.truncate(length);
    return text;
}

} // namespace

std::optional<QString> decode(Encoding enc, QByteArrayView bytes, const Done& done,
                              qsizetype pieceBytes)
{
    return decodeWith(enc, bytes, done, pieceBytes, nullptr);
}

std::optional<QString> decodeLines(Encoding enc, QByteArrayView bytes, LineEndRecord& ends,
                                   const Done& done, qsizetype pieceBytes)
{
    ends.clear();
    return decodeWith(enc, bytes, done, pieceBytes, &ends);
}

bool valid(Encoding enc, QByteArrayView bytes, const Done& done, qsizetype pieceBytes)
{
    return decodeWith(enc, bytes, done, pieceBytes, nullptr, false).has_value();
}

namespace {

// Cuts text into one piece a core (none shorter than least) and runs job(i, piece,
// offset of the piece) for each on all cores; answers the number of pieces.
template <typename Job> int forEachPiece(QStringView text, qsizetype least, const Job& job)
{
    const int pieces = int(std::min<qsizetype>(threads(), text.size() / least + 1));
    const qsizetype step = text.size() / pieces + 1;
    forEach(pieces, [&](int i) {
        const qsizetype from = std::min(text.size(), i * step);
        job(i, text.sliced(from, std::min(step, text.size() - from)), from);
    });
    return pieces;
}

} // namespace

qsizetype count(QStringView text, QChar c)
{
    std::vector<qsizetype> counts(static_cast<size_t>(threads()));
    forEachPiece(text, kPieceChars,
                 [&](int i, QStringView piece, qsizetype) { counts[size_t(i)] = piece.count(c); });
    return std::accumulate(counts.begin(), counts.end(), qsizetype(0));
}

bool containsAny(QStringView text, QStringView chars)
{
    std::vector<char> found(static_cast<size_t>(threads()));
    forEachPiece(text, kPieceChars, [&](int i, QStringView piece, qsizetype) {
        found[size_t(i)] =
            std::any_of(chars.begin(), chars.end(), [&](QChar c) { return piece.contains(c); });
    });
    return std::find(found.begin(), found.end(), 1) != found.end();
}

void positionsOf(QStringView text, QChar c, qsizetype base, std::vector<qsizetype>& out)
{
    std::vector<std::vector<qsizetype>> found(static_cast<size_t>(threads()));
    const int pieces =
        forEachPiece(text, kPieceChars / 8, [&](int i, QStringView piece, qsizetype from) {
            for (qsizetype at = piece.indexOf(c); at >= 0; at = piece.indexOf(c, at + 1))
                found[size_t(i)].push_back(base + from + at);
        });
    for (int i = 0; i < pieces; ++i)
        out.insert(out.end(), found[size_t(i)].begin(), found[size_t(i)].end());
}

bool encode(const Format& format, QStringView text, QByteArray& out, qsizetype pieceChars)
{
    if (pieceChars <= 0)
        pieceChars = kPieceChars;
    const Encoding enc = format.encoding;
    const bool jis = enc == Encoding::Iso2022Jp;
    convert::JisWriter writer(format);
    const int width = threads();
    std::vector<QByteArray> buffers(static_cast<size_t>(width));
    std::vector<QStringView> pieces(static_cast<size_t>(width));
    std::vector<char> ok(static_cast<size_t>(width));
    for (qsizetype from = 0; from < text.size();) {
        int count = 0;
        for (; count < width && from < text.size(); ++count) {
            const qsizetype to =
                convert::textCut(enc, text, std::min(from + pieceChars, text.size()));
            pieces[size_t(count)] = text.sliced(from, to - from);
            // Room made here for the most bytes a character takes, as for decoding.
            buffers[size_t(count)].truncate(0);
            buffers[size_t(count)].reserve((to - from) * kMostBytesPerChar + 16);
            from = to;
        }
        forEach(count, [&](int i) {
            ok[size_t(i)] = convert::encodePiece(enc, pieces[size_t(i)], buffers[size_t(i)]);
            if (ok[size_t(i)])
                secondcodes::writeIn(enc, format.secondForm, buffers[size_t(i)]);
        });
        if (std::find(ok.begin(), ok.begin() + count, 0) != ok.begin() + count)
            return false;
        if (jis) {
            for (int i = 0; i < count; ++i)
                writer.append(buffers[size_t(i)], out);
            continue;
        }
        std::vector<qsizetype> at(static_cast<size_t>(count) + 1);
        at[0] = out.size();
        for (int i = 0; i < count; ++i)
            at[size_t(i) + 1] = at[size_t(i)] + buffers[size_t(i)].size();
        out.resize(at[size_t(count)]);
        forEach(count, [&](int i) {
            std::memcpy(out.data() + at[size_t(i)], buffers[size_t(i)].constData(),
                        size_t(buffers[size_t(i)].size()));
        });
    }
    if (jis)
        writer.finish(out);
    return true;
}

} // namespace codec::parallel
