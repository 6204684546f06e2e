#include "buffer/SearchNeedle.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textsearch {

qsizetype Needle::findIn(const char16_t* hay, qsizetype from, qsizetype last) const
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
        auto bits = unsigned(_mm_movemask_epi8(low)) | (unsigned(_mm_movemask_epi8(high)) << 16);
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

} // namespace textsearch
