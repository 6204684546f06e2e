#include "document/DocumentSearch.h"

#include "buffer/SearchNeedle.h"
#include "document/DocumentModel.h"
#include "text/Parallel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

namespace docsearch {
namespace {

using textsearch::Needle;

// Positions a range holds: small enough that a match near the start of the search is
// found at once and that a range's text stays in the core's cache while it is searched.
constexpr qsizetype kRangeChars = qsizetype(1) << 18;

struct Range {
    int from;
    int to;
};

} // namespace

std::optional<Match> find(const DocumentModel& model, const QString& what, int from,
                          qsizetype rangeChars)
{
    if (what.isEmpty())
        return std::nullopt;
    const Needle needle(what);
    const qsizetype length = needle.size();
    const int last = model.lastPosition();
    from = std::clamp(from, 0, last);
    // The ranges in the order of the search: from `from` to the end, then from the start
    // up to `from`. Each reads past its end as far as a match that starts in it can run.
    const qsizetype step =
        std::max({rangeChars > 0 ? rangeChars : kRangeChars, 4 * length, qsizetype(1)});
    std::vector<Range> ranges;
    const auto cut = [&](int a, int b) {
        for (qsizetype at = a; at < b; at += step)
            ranges.push_back({int(at), int(std::min<qsizetype>(b, at + step))});
    };
    cut(from, last);
    cut(0, from);
    if (ranges.empty())
        return std::nullopt;

    const int count = int(ranges.size());
    const int width = std::min(count, codec::parallel::threads());
    textsearch::RangeBuffers buffers(width, std::min<qsizetype>(step, last) + length + 1);
    std::vector<std::optional<Match>> found(size_t(count), std::nullopt);
    // The earliest range with a match so far: later ones need not be read.
    std::atomic<int> best{INT_MAX};
    codec::parallel::forEach(count, [&](int r) {
        if (r > best.load(std::memory_order_relaxed))
            return;
        const Range range = ranges[size_t(r)];
        QString text = buffers.take();
        text.resize(0);
        model.appendText(text, range.from, range.to);
        const qsizetype own = text.size(); // where matches may start
        for (qsizetype at = range.to; text.size() < own + length - 1 && at < last;) {
            const qsizetype to = std::min<qsizetype>(last, at + own + length - 1 - text.size());
            model.appendText(text, int(at), int(to));
            at = to;
        }
        const qsizetype lastStart = std::min(own - 1, text.size() - length);
        const qsizetype i =
            lastStart >= 0
                ? needle.findIn(reinterpret_cast<const char16_t*>(text.constData()), 0, lastStart)
                : -1;
        buffers.give(std::move(text));
        if (i < 0)
            return;
        found[size_t(r)] =
            Match{model.toPosition(i, range.from), model.toPosition(i + length, range.from)};
        for (int seen = best.load(); r < seen && !best.compare_exchange_weak(seen, r);) {
        }
    });
    const int winner = best.load();
    if (winner == INT_MAX)
        return std::nullopt;
    return found[size_t(winner)];
}

} // namespace docsearch
