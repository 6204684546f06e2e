#include "document/DocumentSearch.h"

#include "document/DocumentModel.h"
#include "text/Parallel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace docsearch {
namespace {

// Positions a range holds: small enough that a match near the start of the search is
// found at once and that a range's text stays in the core's cache while it is searched.
constexpr qsizetype kRangeChars = qsizetype(1) << 18;

// The string looked for. A text character c matches the needle's character at j when
// (c | mask[j]) == value[j]: an ASCII letter has mask 0x20 and its lower case as value,
// so that it takes either case and nothing else; every other character has mask 0.
class Needle {
public:
    explicit Needle(QStringView what)
    {
        for (const QChar q : what) {
            const char16_t c = q.unicode();
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            m_mask.push_back(letter ? 0x20 : 0);
            m_value.push_back(letter ? char16_t(c | 0x20) : c);
        }
        m_second = m_value.size() - 1;
    }

    qsizetype size() const { return qsizetype(m_value.size()); }

    // The first i in [from, last] where the needle matches hay from i on, or -1. hay
    // holds at least last + size() characters.
    qsizetype findIn(const char16_t* hay, qsizetype from, qsizetype last) const
    {
        qsizetype i = from;
#if defined(__SSE2__)
        // Sixteen places at a time are checked for the needle's first and last
        // characters; only where both are there is the rest compared.
        const __m128i firstValue = _mm_set1_epi16(short(m_value.front()));
        const __m128i firstMask = _mm_set1_epi16(short(m_mask.front()));
        const __m128i secondValue = _mm_set1_epi16(short(m_value[m_second]));
        const __m128i secondMask = _mm_set1_epi16(short(m_mask[m_second]));
        const auto both = [&](const char16_t* at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m_second));
            return _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(a, firstMask), firstValue),
                                 _mm_cmpeq_epi16(_mm_or_si128(b, secondMask), secondValue));
        };
        for (; i + 15 <= last; i += 16) {
            const __m128i low = both(hay + i);
            const __m128i high = both(hay + i + 8);
            if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0)
                continue;
            // Two bits a place, low places first.
            auto bits =
                unsigned(_mm_movemask_epi8(low)) | (unsigned(_mm_movemask_epi8(high)) << 16);
            while (bits != 0) {
                const int place = std::countr_zero(bits) / 2;
                if (matchesAt(hay + i + place))
                    return i + place;
                bits &= ~(3u << (2 * place));
            }
        }
#endif
        for (; i <= last; ++i) {
            if (matchesAt(hay + i))
                return i;
        }
        return -1;
    }

private:
    bool matchesAt(const char16_t* at) const
    {
        for (size_t j = 0; j < m_value.size(); ++j) {
            if (char16_t(at[j] | m_mask[j]) != m_value[j])
                return false;
        }
        return true;
    }

    std::vector<char16_t> m_value;
    std::vector<char16_t> m_mask;
    size_t m_second = 0; // the other character the quick scan looks for: the last
};

struct Range {
    int from;
    int to;
};

// Text buffers for the ranges being searched, one for each thread at most; made on the
// calling thread, not on the pool's threads, whose own heaps would keep the memory.
class Buffers {
public:
    Buffers(int count, qsizetype chars)
    {
        m_free.resize(size_t(count));
        for (QString& b : m_free)
            b.reserve(chars);
    }
    QString take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return {};
        QString b = std::move(m_free.back());
        m_free.pop_back();
        return b;
    }
    void give(QString&& b)
    {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(b));
    }

private:
    std::mutex m_mutex;
    std::vector<QString> m_free;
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
    Buffers buffers(width, std::min<qsizetype>(step, last) + length + 1);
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
