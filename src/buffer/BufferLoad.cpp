#include "buffer/BufferLoad.h"

#include "buffer/KeptScan.h"
#include "text/Converters.h"
#include "text/Detection.h"
#include "text/FileSystem.h"
#include "text/LineEnds.h"
#include "text/Parallel.h"
#include "text/SecondCodes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bufferload {

using codec::Encoding;
using codec::LineEnd;

namespace {

constexpr qsizetype kPieceBytes = qsizetype(1) << 20;
// What a decode looks at alone first: bytes of another encoding are mostly refused there.
constexpr qsizetype kFirstLook = qsizetype(1) << 16;
// Decoding takes most of the time: handing the chunks to the buffer the rest.
constexpr int kDecoded = 95;

FileResult cancelled()
{
    return FileResult::error(FileResult::Kind::Cancelled,
                             QStringLiteral("読み込みを中止しました。"));
}

// Known before any signal handler needs it.
const long kPage = ::sysconf(_SC_PAGESIZE);

FileResult readFailed(QString why)
{
    return FileResult::error(FileResult::Kind::ReadFailed, std::move(why));
}

// A file's bytes mapped into memory. A file cut short by another program while it is
// read, or a disk that fails, would end the program with SIGBUS at the first byte no
// longer there: such a page is mapped again as zeros and the read is marked failed, so
// that the load refuses the file instead.
class Mapping {
public:
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping()
    {
        if (m_data) {
            forget(this);
            ::munmap(m_data, m_size);
        }
    }

    // False (errno set) where the file cannot be mapped.
    bool map(int fd, qint64 size)
    {
        if (size <= 0)
            return false;
        void* p = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED)
            return false;
        m_data = static_cast<char*>(p);
        m_size = size_t(size);
        ::madvise(m_data, m_size, MADV_SEQUENTIAL);
        remember(this);
        return true;
    }

    QByteArrayView bytes() const { return {m_data, qsizetype(m_size)}; }
    bool lost() const { return m_lost.load(); }

    // The pages wholly inside [from, to) are not needed again soon: the system takes them
    // back (and reads them again from its cache if they are).
    void release(qsizetype from, qsizetype to) const
    {
        if (!m_data)
            return;
        const auto page = qsizetype(kPage);
        const qsizetype a = (from + page - 1) / page * page;
        const qsizetype b = std::min<qsizetype>(to, qsizetype(m_size)) / page * page;
        if (b > a)
            ::madvise(m_data + a, size_t(b - a), MADV_DONTNEED);
    }

private:
    static constexpr int kMost = 16;
    static std::array<std::atomic<Mapping*>, kMost>& live()
    {
        static std::array<std::atomic<Mapping*>, kMost> all{};
        return all;
    }

    static void onBusError(int sig, siginfo_t* info, void* context)
    {
        const auto* at = static_cast<const char*>(info->si_addr);
        for (std::atomic<Mapping*>& slot : live()) {
            Mapping* m = slot.load();
            if (m && at >= m->m_data && at < m->m_data + m->m_size) {
                const auto page = uintptr_t(kPage);
                void* start = reinterpret_cast<void*>(uintptr_t(at) / page * page);
                if (::mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                           0) != MAP_FAILED) {
                    m->m_lost = true;
                    return;
                }
            }
        }
        // Not ours: what the system would have done.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(sig, &dfl, nullptr);
        (void)context;
    }

    static void remember(Mapping* m)
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            struct sigaction sa {};
            sa.sa_sigaction = onBusError;
            sa.sa_flags = SA_SIGINFO | SA_NODEFER;
            sigemptyset(&sa.sa_mask);
            ::sigaction(SIGBUS, &sa, nullptr);
        });
        for (std::atomic<Mapping*>& slot : live()) {
            Mapping* none = nullptr;
            if (slot.compare_exchange_strong(none, m))
                return;
        }
    }
    static void forget(Mapping* m)
    {
        for (std::atomic<Mapping*>& slot : live()) {
            Mapping* self = m;
            slot.compare_exchange_strong(self, nullptr);
        }
    }

    char* m_data = nullptr;
    size_t m_size = 0;
    std::atomic<bool> m_lost{false};
};

// The bytes of a load: a mapped file, or bytes held in memory (a file that reports no
// size, or bytes given).
struct Source {
    Mapping mapping;
    QByteArray held;
    QByteArrayView all;
    bool lost() const { return mapping.lost(); }
    void release(qsizetype from, qsizetype to) const { mapping.release(from, to); }
};

// Where a piece of body from `from` may end: where convert::cut() says, but never between
// the CR and the LF of a CRLF, so that each chunk holds its line ends whole.
qsizetype pieceEnd(Encoding enc, QByteArrayView body, qsizetype from, qsizetype size)
{
    qsizetype to = codec::convert::cut(enc, body, from, size);
    if (to >= body.size() || to <= from)
        return to;
    const char* p = body.data();
    switch (enc) {
    case Encoding::Utf16LE:
        if (to + 2 <= body.size() && to - from >= 2 && p[to - 2] == '\r' && p[to - 1] == 0 &&
            p[to] == '\n' && p[to + 1] == 0)
            to += 2;
        break;
    case Encoding::Utf16BE:
        if (to + 2 <= body.size() && to - from >= 2 && p[to - 2] == 0 && p[to - 1] == '\r' &&
            p[to] == 0 && p[to + 1] == '\n')
            to += 2;
        break;
    default:
        // A CR byte is a CR in every other encoding here: no multi-byte code holds one.
        if (p[to - 1] == '\r' && p[to] == '\n')
            ++to;
        break;
    }
    return to;
}

// A buffer of copies of chunks (their text shared, not copied), ending as most of them do.
std::unique_ptr<textbuf::TextBuffer> bufferOf(const std::vector<textbuf::Chunk>& chunks);

// One pass of decoding over a file's body (its bytes after any byte-order mark).
struct Pass {
    Encoding enc;
    const Source& source;
    qsizetype bodyStart; // where the body starts in source.all
    qsizetype pieceBytes;
    // With chunks, the text is kept, and each chunk gets its ends, kept bytes and index;
    // without, the bytes are only checked.
    std::vector<textbuf::Chunk>* chunks = nullptr;
    const KeptScan* kept = nullptr;
    const JisKeptScan* jis = nullptr;
    // Given each round's bytes in order, with the byte-order mark first.
    fileaccess::ContentHash* hash = nullptr;
    std::function<bool(qsizetype bytesDone)> done;
    // Given the chunks of the first round, with chunks.
    const std::function<void(std::unique_ptr<textbuf::TextBuffer>)>* firstPart = nullptr;

    bool run();
};

bool Pass::run()
{
    const QByteArrayView body = source.all.sliced(bodyStart);
    if (hash)
        hash->add(source.all.first(bodyStart));
    if (body.size() > kFirstLook && pieceBytes > kFirstLook) {
        const qsizetype to = codec::convert::cut(enc, body, 0, kFirstLook);
        QString start(to <= 2 * kFirstLook ? codec::convert::decodedBound(enc, to) : 0,
                      Qt::Uninitialized);
        if (!start.isEmpty() && !codec::convert::decodePiece(enc, body.first(to), start.data()))
            return false;
    }
    const int width = codec::parallel::threads();
    std::vector<QByteArrayView> pieces(static_cast<size_t>(width));
    std::vector<QString> scratch(chunks ? 0 : static_cast<size_t>(width));
    std::vector<textbuf::Chunk> round(chunks ? static_cast<size_t>(width) : 0);
    std::vector<char> ok(static_cast<size_t>(width));
    std::vector<JisKeptScan::Start> starts(jis ? static_cast<size_t>(width) : 0);
    std::vector<JisKeptScan::Scratch> jisScratch(jis ? static_cast<size_t>(width) : 0);
    for (JisKeptScan::Scratch& room : jisScratch)
        room.reserve(pieceBytes);
    // The set the file is in where the next round starts.
    QByteArray jisState("\x1b(B");
    for (qsizetype from = 0; from < body.size();) {
        const qsizetype roundStart = from;
        int count = 0;
        for (; count < width && from < body.size(); ++count) {
            const qsizetype to = pieceEnd(enc, body, from, pieceBytes);
            pieces[size_t(count)] = body.sliced(from, to - from);
            // The text's memory is taken here, not on the pool's threads, whose heaps
            // would keep it once the load is done.
            const qsizetype room = codec::convert::decodedBound(enc, to - from);
            if (chunks)
                round[size_t(count)].text = QString(room, Qt::Uninitialized);
            else if (scratch[size_t(count)].size() < room)
                scratch[size_t(count)] = QString(room, Qt::Uninitialized);
            from = to;
        }
        const QByteArrayView roundBytes = body.sliced(roundStart, from - roundStart);
        // One more job than pieces, for the fingerprint of the round's bytes in order.
        codec::parallel::forEach(count + (hash ? 1 : 0), [&](int i) {
            if (i == count) {
                hash->add(roundBytes);
                return;
            }
            const QByteArrayView piece = pieces[size_t(i)];
            if (!chunks) {
                ok[size_t(i)] =
                    codec::convert::decodePiece(enc, piece, scratch[size_t(i)].data()) != nullptr;
                return;
            }
            textbuf::Chunk& chunk = round[size_t(i)];
            QChar* const out = chunk.text.data();
            QChar* const end = codec::convert::decodePiece(enc, piece, out);
            ok[size_t(i)] = end != nullptr;
            if (!end) {
                chunk = {};
                return;
            }
            chunk.text.truncate(codec::toLineFeeds(out, end - out, chunk.ends));
            chunk.text.squeeze();
            if (kept)
                kept->scan(piece, chunk.text, 0, chunk.kept);
            if (jis)
                starts[size_t(i)] = jis->scan(piece, chunk.text, chunk.kept, jisScratch[size_t(i)]);
            chunk.index();
        });
        if (std::find(ok.begin(), ok.begin() + count, 0) != ok.begin() + count)
            return false;
        // Each piece's first line, or part of one, once the set before it is known.
        for (int i = 0; jis && i < count; ++i) {
            jis->scanStart(pieces[size_t(i)], round[size_t(i)].text, starts[size_t(i)], jisState,
                           round[size_t(i)].kept);
            if (from == body.size() && i + 1 == count)
                jis->scanEnd(pieces[size_t(i)], round[size_t(i)].text, jisState,
                             starts[size_t(i)].endEscape, round[size_t(i)].kept);
            jisState = starts[size_t(i)].endEscape;
        }
        if (chunks) {
            for (int i = 0; i < count; ++i) {
                chunks->push_back(std::move(round[size_t(i)]));
                // A moved-from record would still count its lines.
                round[size_t(i)] = textbuf::Chunk();
            }
        }
        source.release(bodyStart + roundStart, bodyStart + from);
        if (source.lost() || (done && !done(from)))
            return false;
        // Only for a load that goes on: a stopped one has nothing more to show.
        if (chunks && roundStart == 0 && firstPart && *firstPart)
            (*firstPart)(bufferOf(*chunks));
    }
    return true;
}

// The end most lines have (ties to CRLF, then LF, CR), and whether any line ends
// otherwise.
LineEnd ownEnd(const std::vector<textbuf::Chunk>& chunks, bool* mixed)
{
    std::array<qint64, 4> counts{};
    for (const textbuf::Chunk& c : chunks) {
        for (int e = 0; e < 4; ++e)
            counts[size_t(e)] += c.ends.count(LineEnd(e));
    }
    int most = 0;
    for (int e = 1; e < 4; ++e) {
        if (counts[size_t(e)] > counts[size_t(most)])
            most = e;
    }
    const qint64 all = counts[0] + counts[1] + counts[2] + counts[3];
    *mixed = all != counts[size_t(most)];
    return LineEnd(most);
}

std::unique_ptr<textbuf::TextBuffer> bufferOf(const std::vector<textbuf::Chunk>& chunks)
{
    bool mixed = false;
    textbuf::TextBuffer::Builder builder(ownEnd(chunks, &mixed));
    for (const textbuf::Chunk& c : chunks)
        builder.append(c);
    return builder.finish();
}

// The least memory a text of this many characters takes in the buffer (two bytes a
// character, and the index and ends of its lines at most a fifth of that again).
qint64 textBytes(qint64 chars)
{
    return chars * 2 + chars * 2 / 5;
}

Loaded loadFrom(const Source& source, const codec::Progress& progress,
                std::optional<Encoding> forced, const Options& options)
{
    Loaded out;
    const QByteArrayView all = source.all;
    const qsizetype pieceBytes = options.pieceBytes > 0 ? options.pieceBytes : kPieceBytes;
    const auto stopped = [&] { return progress && !progress(-1); };
    const auto fail = [&](const QString& why) {
        out.buffer.reset();
        if (source.lost())
            out.result = readFailed(QStringLiteral("読み込み中にファイルが短くなったか、"
                                                   "ディスクから読めなくなりました。"));
        else if (stopped() || why.isEmpty())
            out.result = cancelled();
        else
            out.result = FileResult::error(FileResult::Kind::Undecodable, why);
        return std::move(out);
    };
    const auto bomOf = [&](Encoding enc, bool bom) {
        return bom ? codec::detect::bomBytes(enc).size() : qsizetype(0);
    };

    // Every encoding tried is decoded. Only the first encoding
    // the bytes are valid in keeps its text; in others they are only checked, and
    // decoded again if one of those is taken.
    std::vector<textbuf::Chunk> chunks;
    std::optional<Encoding> keptIn;
    fileaccess::ContentHash hash;
    std::optional<JisKeptScan> jisScan;
    // The passes that keep their text tell how far they are; one that is given up may be
    // followed by another from the start, so what is told only grows.
    int told = 0;
    FileResult tooLarge;
    const auto decodeIn = [&](Encoding enc, qsizetype bodyStart, bool keep) {
        codec::Format format;
        format.encoding = enc;
        format.secondForm = codec::secondcodes::formOf(enc, all);
        Pass pass{enc,     source,  bodyStart, pieceBytes, nullptr,
                  nullptr, nullptr, nullptr,   {},         nullptr};
        if (keep) {
            if (FileResult fit = checkFits(all.size(), enc); !fit.ok()) {
                tooLarge = fit;
                return false;
            }
            pass.chunks = &chunks;
            pass.kept = KeptScan::of(format);
            if (enc == Encoding::Iso2022Jp) {
                codec::convert::readJisForm(all, format);
                jisScan.emplace(format);
                pass.jis = &*jisScan;
            }
            hash = {};
            pass.hash = &hash;
            pass.firstPart = &options.firstPart;
        }
        pass.done = [&, keep](qsizetype bytesDone) {
            if (!progress)
                return true;
            if (!keep)
                return progress(-1);
            const qsizetype size = std::max<qsizetype>(1, all.size() - bodyStart);
            told = std::max(told, int(kDecoded * bytesDone / size));
            return progress(told);
        };
        const bool ok = pass.run();
        if (!ok && keep)
            chunks.clear();
        return ok;
    };
    const auto valid = [&](Encoding enc, qsizetype bodyStart) {
        if (!tooLarge.ok())
            return false;
        const bool utf16 = enc == Encoding::Utf16LE || enc == Encoding::Utf16BE;
        if (utf16 && (all.size() - bodyStart) % 2 != 0)
            return false;
        const bool keep = !keptIn;
        const bool ok = decodeIn(enc, bodyStart, keep);
        if (ok && keep)
            keptIn = enc;
        return ok;
    };

    codec::Format& format = out.format;
    if (forced) {
        format.encoding = *forced;
        format.named = *forced;
        const QByteArrayView mark = codec::detect::bomBytes(*forced);
        format.bom = !mark.isEmpty() && all.startsWith(mark);
        if (!valid(*forced, bomOf(*forced, format.bom))) {
            if (!tooLarge.ok()) {
                out.result = tooLarge;
                return out;
            }
            return fail(codec::notReadableAs(*forced));
        }
    } else {
        const std::optional<codec::detect::Guess> guess =
            codec::detect::guess(all, [&](Encoding enc) { return valid(enc, 0); });
        source.release(0, all.size());
        if (!tooLarge.ok()) {
            out.result = tooLarge;
            return out;
        }
        if (!guess)
            return fail(codec::readableInNone());
        format.encoding = guess->encoding;
        format.bom = guess->bom;
        if (guess->bom) {
            // The mark's encoding was only checked with the mark in it.
            keptIn.reset();
            chunks.clear();
            if (!valid(guess->encoding, bomOf(guess->encoding, true))) {
                if (!tooLarge.ok()) {
                    out.result = tooLarge;
                    return out;
                }
                return fail(codec::badByteOrderMark(guess->encoding));
            }
        }
    }
    if (format.encoding == Encoding::Iso2022Jp)
        codec::convert::readJisForm(all, format);
    format.secondForm = codec::secondcodes::formOf(format.encoding, all);
    if (keptIn != format.encoding) {
        chunks.clear();
        if (!decodeIn(format.encoding, bomOf(format.encoding, format.bom), true)) {
            if (!tooLarge.ok()) {
                out.result = tooLarge;
                return out;
            }
            return fail({});
        }
    }
    source.release(0, all.size());
    if (source.lost())
        return fail({});
    out.disk.contentHash = hash.value();

    bool mixed = false;
    format.lineEnd = ownEnd(chunks, &mixed);
    // Each chunk keeps its ends, all of them (two bits a line): its index was made with
    // them, before the document's own end was known.
    (void)mixed;
    textbuf::TextBuffer::Builder builder(format.lineEnd);
    for (textbuf::Chunk& c : chunks)
        builder.append(std::move(c));
    chunks.clear();
    chunks.shrink_to_fit();
    out.buffer = builder.finish();
    if (progress && !progress(100))
        return fail({});
    return out;
}

} // namespace

FileResult checkFits(qint64 fileSize)
{
    // The text at two bytes a character, a character a byte at the most; the bytes are
    // read a round at a time and given back.
    return fileaccess::fitsInMemory(fileSize, textBytes(fileSize));
}

FileResult checkFits(qint64 fileSize, Encoding enc)
{
    return fileaccess::fitsInMemory(fileSize,
                                    textBytes(codec::convert::decodedBound(enc, fileSize)));
}

namespace {

// Memory running out on the way (what a file needs is only an estimate until its text is
// made, and other programs take memory meanwhile) is told as a failure of the load: the
// document shown stays, and the program goes on.
template <typename Load> Loaded outOfMemoryFails(const Load& load)
{
    try {
        return load();
    } catch (const std::bad_alloc&) {
        Loaded out;
        out.result = FileResult::error(
            FileResult::Kind::TooLarge,
            QStringLiteral("メモリが足りなくなったため、ファイルを開けませんでした。"));
        return out;
    }
}

Loaded loadPath(const QString& path, const codec::Progress& progress,
                std::optional<Encoding> encoding, const Options& options)
{
    Loaded out;
    QString why;
    const QByteArray native = fileaccess::detail::nativePath(path, &why);
    using fileaccess::detail::Doing;
    using fileaccess::detail::reason;
    if (native.isEmpty()) {
        out.result = readFailed(why.isEmpty() ? reason(ENOENT, Doing::Reading, native) : why);
        return out;
    }
    // The kind is known before the file is opened: opening a device or a pipe may wait,
    // or do something to the device.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        out.result = readFailed(reason(errno, Doing::Reading, native));
        return out;
    }
    if (QString odd = fileaccess::detail::notARegularFile(st.st_mode); !odd.isEmpty()) {
        out.result = readFailed(odd);
        return out;
    }
    if (FileResult fit = checkFits(st.st_size); !fit.ok()) {
        out.result = fit;
        return out;
    }
    const fileaccess::detail::Fd fd(
        ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        out.result = readFailed(reason(errno, Doing::Reading, native));
        return out;
    }
    // It may have been replaced meanwhile.
    if (QString odd = fileaccess::detail::notARegularFile(st.st_mode); !odd.isEmpty()) {
        out.result = readFailed(odd);
        return out;
    }
    Source source;
    if (source.mapping.map(fd.get(), st.st_size)) {
        source.all = source.mapping.bytes();
    } else {
        // A file that reports no size (under /proc), or one that cannot be mapped.
        if (const int err =
                fileaccess::detail::readToEnd(fd.get(), source.held, st.st_size, qint64(1) << 40)) {
            out.result = readFailed(reason(err, Doing::Reading, native));
            return out;
        }
        source.all = source.held;
    }
    Loaded loaded = loadFrom(source, progress, encoding, options);
    const size_t hash = loaded.disk.contentHash;
    loaded.disk = fileaccess::detail::stateFrom(st);
    loaded.disk.size = source.all.size();
    loaded.disk.contentHash = hash;
    return loaded;
}

} // namespace

Loaded load(const QString& path, const codec::Progress& progress, std::optional<Encoding> encoding,
            const Options& options)
{
    return outOfMemoryFails([&] { return loadPath(path, progress, encoding, options); });
}

Loaded loadBytes(QByteArrayView bytes, const codec::Progress& progress,
                 std::optional<Encoding> encoding, const Options& options)
{
    Source source;
    source.all = bytes;
    Loaded out = outOfMemoryFails([&] { return loadFrom(source, progress, encoding, options); });
    out.disk = {};
    return out;
}

} // namespace bufferload
