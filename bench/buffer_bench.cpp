// The text buffer alone, at the size of a large file: a document of 2^29 UTF-16 code units
// (1 GiB of text in memory, lines of 20 to 80 characters, some ends other than the own)
// built from chunks of 1 Mi code units indexed on all cores, then random edits, line
// lookups and saved offsets. Prints times and memory; run by hand (see README).
#include "buffer/TextBuffer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using textbuf::Chunk;
using textbuf::TextBuffer;

namespace {

// Resident and peak resident memory in MiB, from /proc/self/status.
std::pair<double, double> memoryMiB()
{
    // Both stay 0 when the status file cannot be opened or lacks the entry, so a report then shows
    // 0 MiB rather than failing.
    double rss = 0, peak = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long kb = 0;
            // The result is 1 only when the label matches and a number follows it, so other lines
            // leave both values alone. The file counts in kB, hence the division by 1024.
            if (std::sscanf(line, "VmRSS: %ld", &kb) == 1)
                rss = double(kb) / 1024;
            if (std::sscanf(line, "VmHWM: %ld", &kb) == 1)
                peak = double(kb) / 1024;
        }
        std::fclose(f);
    }
    return {rss, peak};
}

// Reads the timer without restarting it, so the caller must call restart() before each phase. With
// a count of 0 the time per item is left out, which also avoids dividing by zero.
void report(const char* what, const QElapsedTimer& t, long count = 0)
{
    const auto [rss, peak] = memoryMiB();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (count > 0)
        std::printf("%-34s %10.1f ms  %8.3f us each   rss %7.0f MiB  peak %7.0f MiB\n", what, ms,
                    ms * 1000 / double(count), rss, peak);
    else
        std::printf("%-34s %10.1f ms                       rss %7.0f MiB  peak %7.0f MiB\n", what,
                    ms, rss, peak);
}

} // namespace

// The phases share one buffer and run in order: lookups and the snapshot see the text as the edits
// and the typing left it, so moving a phase changes what the later ones measure.
int main(int argc, char** argv)
{
    const qsizetype total = argc > 1 ? qsizetype(std::atoll(argv[1])) : qsizetype(1) << 29;
    const qsizetype chunkChars = qsizetype(1) << 20;
    // hardware_concurrency() may return 0 when the number is unknown; at least one thread is
    // needed, as onAllCores divides by this.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("document: %lld code units in chunks of %lld, %d threads\n",
                static_cast<long long>(total), static_cast<long long>(chunkChars), threads);

    QElapsedTimer t;
    t.start();
    // Rounded up, so a remainder gets a chunk of its own: 1,500,000 code units make 2 chunks, the
    // second holding 451,424.
    std::vector<Chunk> chunks(size_t((total + chunkChars - 1) / chunkChars));
    // Japanese-looking text: kana and kanji, with a break every 20 to 80 characters; one
    // break in 50 ends in LF where the own end is CRLF.
    auto fill = [&](size_t from, size_t to) {
        for (size_t c = from; c < to; ++c) {
            // Seeded by the chunk's index, so the text is the same however many threads share the
            // work.
            std::mt19937 rng{unsigned(c)};
            Chunk& chunk = chunks[c];
            const qsizetype n = std::min(chunkChars, total - qsizetype(c) * chunkChars);
            chunk.text.resize(n);
            QChar* d = chunk.text.data();
            qsizetype next = 20 + rng() % 60;
            bool otherEnds = false;
            std::vector<codec::LineEnd> ends;
            for (qsizetype i = 0; i < n; ++i) {
                // A break is one '\n' in the text whatever its kind; the kind goes into ends, in
                // the order of the breaks.
                if (i == next) {
                    d[i] = u'\n';
                    const bool lf = rng() % 50 == 0;
                    otherEnds |= lf;
                    ends.push_back(lf ? codec::LineEnd::LF : codec::LineEnd::CRLF);
                    next = i + 1 + 20 + rng() % 60;
                } else {
                    d[i] = QChar(char16_t(0x3041 + rng() % 0x60));
                }
            }
            // The kinds are stored only if the chunk has at least one LF, and then for every break
            // in it, CRLF ones included. Otherwise chunk.ends stays empty.
            if (otherEnds)
                for (const codec::LineEnd e : ends)
                    chunk.ends.append(e);
        }
    };
    auto onAllCores = [&](auto work) {
        std::vector<std::thread> pool;
        // Rounded up, so the last threads may get less or nothing: 512 chunks on 12 threads give
        // 43 to each of the first 11 and 39 to the last. The ranges do not overlap, so the workers
        // need no lock.
        const size_t per = (chunks.size() + size_t(threads) - 1) / size_t(threads);
        for (int i = 0; i < threads; ++i) {
            const size_t from = std::min(chunks.size(), size_t(i) * per);
            const size_t to = std::min(chunks.size(), from + per);
            pool.emplace_back([=] { work(from, to); });
        }
        for (auto& th : pool)
            th.join();
    };
    onAllCores(fill);
    report("make the chunks' text (not buffer)", t);
    const double textMiB = double(total) * 2 / 1048576;

    // Taken once the text exists, so that the growth measured after indexing leaves the text out.
    const double beforeIndex = memoryMiB().first;
    t.restart();
    onAllCores([&](size_t from, size_t to) {
        for (size_t c = from; c < to; ++c)
            chunks[c].index();
    });
    report("index the chunks on all cores", t);
    {
        const double grown = memoryMiB().first - beforeIndex;
        std::printf("  text %.0f MiB; the line index took %.1f MiB of resident memory (%.1f%%)\n",
                    textMiB, grown, grown * 100 / textMiB);
    }

    t.restart();
    TextBuffer::Builder builder(codec::LineEnd::CRLF);
    // Appended in index order, which becomes the order of the text.
    for (Chunk& c : chunks)
        builder.append(std::move(c));
    chunks.clear();
    auto buffer = builder.finish();
    report("append the chunks, finish", t);
    std::printf("  %lld lines, saved size %lld\n", static_cast<long long>(buffer->lineCount()),
                static_cast<long long>(buffer->savedSize()));

    std::mt19937_64 rng(42);
    const int edits = 10000;
    t.restart();
    // Insertions add 3 code units, deletions take 1 to 200 and replacements turn 5 into 2, so the
    // document shrinks by about 33.5 an edit, some 335,000 in all. The size is therefore read anew
    // for each offset, and ends are clamped to it.
    for (int i = 0; i < edits; ++i) {
        const qint64 at = qint64(rng() % quint64(buffer->size()));
        switch (rng() % 3) {
        case 0:
            buffer->replace(at, at, u"挿入\n"_s, TextBuffer::Merge::Own);
            break;
        case 1:
            buffer->replace(at, std::min(buffer->size(), at + 1 + qint64(rng() % 200)), u""_s);
            break;
        default:
            buffer->replace(at, std::min(buffer->size(), at + 5), u"置換"_s);
            break;
        }
    }
    report("10,000 random edits (with undo)", t, edits);

    const int typed = 10000;
    qint64 caret = buffer->lineStart(buffer->lineCount() / 2);
    t.restart();
    for (int i = 0; i < typed; ++i) {
        // Every 40th insertion is a line break, 250 in all. Each insertion is a single code unit,
        // so the caret moves on by one.
        buffer->replace(caret, caret, i % 40 == 39 ? u"\n"_s : u"あ"_s, TextBuffer::Merge::Typing);
        ++caret;
    }
    report("10,000 characters typed", t, typed);

    const int lookups = 1000000;
    // Collects the lookups' results and is printed at the end, so that the calls cannot be
    // optimised away as unused.
    qint64 sum = 0;
    t.restart();
    for (int i = 0; i < lookups; ++i)
        sum += buffer->lineStart(qint64(rng() % quint64(buffer->lineCount())));
    report("lineStart of random lines", t, lookups);
    t.restart();
    for (int i = 0; i < lookups; ++i)
        sum += buffer->lineAt(qint64(rng() % quint64(buffer->size())));
    report("lineAt of random offsets", t, lookups);
    t.restart();
    for (int i = 0; i < lookups; ++i)
        sum += buffer->savedOffset(qint64(rng() % quint64(buffer->size())));
    report("savedOffset of random offsets", t, lookups);
    t.restart();
    for (int i = 0; i < lookups / 10; ++i)
        sum += buffer->lineText(qint64(rng() % quint64(buffer->lineCount()))).size();
    report("lineText of random lines", t, lookups / 10);

    t.restart();
    // Taken after the timer restarts, so the time reported includes making the snapshot.
    const textbuf::Snapshot snap = buffer->snapshot();
    const qsizetype pieceChars = 1 << 22;
    const qsizetype pieces = snap.pieceCount(pieceChars);
    std::vector<qsizetype> sizes(static_cast<size_t>(pieces));
    std::vector<std::thread> pool;
    for (int th = 0; th < threads; ++th)
        pool.emplace_back([&, th] {
            // Pieces are dealt out by turns: of 8 threads, number 3 takes pieces 3, 11, 19 and so
            // on. Each writes only its own elements of sizes, which was sized beforehand, so no
            // lock is needed.
            for (qsizetype i = th; i < pieces; i += threads)
                sizes[size_t(i)] = snap.savePiece(i, pieceChars).text.size();
        });
    for (auto& th : pool)
        th.join();
    // Summed only after every worker has been joined; the total is printed beside the buffer's own
    // figure for comparison.
    qint64 savedChars = 0;
    for (const qsizetype s : sizes)
        savedChars += s;
    report("save pieces of a snapshot, all cores", t);
    std::printf("  %lld saved characters (buffer says %lld)\n", static_cast<long long>(savedChars),
                static_cast<long long>(buffer->savedSize()));

    t.restart();
    int undone = 0;
    // Stops early if the history runs out, so the steps really undone are counted and used for the
    // time per step. The snapshot is still alive meanwhile.
    while (buffer->canUndo() && undone < 2000) {
        buffer->undo();
        ++undone;
    }
    report("undo 2,000 steps", t, undone);
    std::printf("(checksum %lld)\n", static_cast<long long>(sum));
    return 0;
}
