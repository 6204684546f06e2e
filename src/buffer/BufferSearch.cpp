#include "buffer/BufferSearch.h"

#include "buffer/SearchNeedle.h"
#include "text/Parallel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

namespace buffersearch {
namespace {

using textbuf::Offset;

// Characters a range holds: small enough that a match near the start of the search is
// found at once and that a range's text stays in the core's cache while it is searched.
constexpr qsizetype kRangeChars = qsizetype(1) << 18;

struct Range {
    Offset from;
    Offset to;
};

} // namespace

std::optional<Match> find(const textbuf::Snapshot& snapshot, const QString& what, Offset from,
                          qsizetype rangeChars)
{
    if (what.isEmpty())
        return std::nullopt;
    const textsearch::Needle needle(what);
    const qsizetype length = needle.size();
    const Offset size = snapshot.size();
    from = std::clamp<Offset>(from, 0, size);
    // The ranges in the order of the search: from `from` to the end, then from the start
    // up to `from`. Each reads past its end as far as a match that starts in it can run.
    const qsizetype step =
        std::max({rangeChars > 0 ? rangeChars : kRangeChars, 4 * length, qsizetype(1)});
    std::vector<Range> ranges;
    const auto cut = [&](Offset a, Offset b) {
        for (Offset at = a; at < b; at += step)
            ranges.push_back({at, std::min<Offset>(b, at + step)});
    };
    cut(from, size);
    cut(0, from);
    if (ranges.empty() || ranges.size() > size_t(INT_MAX))
        return std::nullopt;

    const int count = int(ranges.size());
    const int width = std::min(count, codec::parallel::threads());
    textsearch::RangeBuffers buffers(width, qsizetype(std::min<Offset>(step, size)) + length + 1);
    std::vector<std::optional<Match>> found(size_t(count), std::nullopt);
    // The earliest range with a match so far: later ones need not be read.
    std::atomic<int> best{INT_MAX};
    codec::parallel::forEach(count, [&](int r) {
        if (r > best.load(std::memory_order_relaxed))
            return;
        const Range range = ranges[size_t(r)];
        const Offset readTo = std::min<Offset>(size, range.to + length - 1);
        QString text = buffers.take();
        text.resize(0);
        snapshot.forEachRun(range.from, readTo, [&](Offset, QStringView run) {
            text.append(run);
            return true;
        });
        const qsizetype own = qsizetype(range.to - range.from); // where matches may start
        const qsizetype lastStart = std::min(own - 1, text.size() - length);
        const qsizetype i =
            lastStart >= 0
                ? needle.findIn(reinterpret_cast<const char16_t*>(text.constData()), 0, lastStart)
                : -1;
        buffers.give(std::move(text));
        if (i < 0)
            return;
        found[size_t(r)] = Match{range.from + i, range.from + i + length};
        for (int seen = best.load(); r < seen && !best.compare_exchange_weak(seen, r);) {
        }
    });
    const int winner = best.load();
    if (winner == INT_MAX)
        return std::nullopt;
    return found[size_t(winner)];
}

} // namespace buffersearch
