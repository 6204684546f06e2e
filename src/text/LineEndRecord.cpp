/*
 * Packs line ends four to a byte and keeps a tally of each kind beside them, so counting and
 * finding the most common need no walk over the lines. Every change must keep the bits, the size
 * and the tallies in step. The unused high bits of the last byte stay zero: append() ORs into
 * them, and operator== compares whole bytes.
 */
#include "text/LineEndRecord.h"

namespace codec {

void LineEndRecord::reserve(qsizetype lines)
{
    m_bits.reserve(size_t((lines + 3) / 4));
}

void LineEndRecord::append(LineEnd end)
{
    // Every fourth line opens a new byte, zeroed so that the OR below can set its bits.
    if ((m_size & 3) == 0)
        m_bits.push_back(0);
    m_bits.back() |= std::uint8_t(unsigned(end) << shiftOf(m_size));
    ++m_size;
    ++m_counts[size_t(end)];
}

void LineEndRecord::append(const LineEndRecord& other, qsizetype from)
{
    // Line by line up to a whole byte of other's, then a byte of other's at a time: it
    // goes into the free bits of this last byte and the low bits of a new one.
    for (; from < other.m_size && (from & 3) != 0; ++from)
        append(other.at(from));
    if (from >= other.m_size)
        return;
    const qsizetype lines = other.m_size - from;
    // All of other's tallies are added and those of the lines before from taken off again, which
    // is cheap when from is small.
    for (size_t i = 0; i < m_counts.size(); ++i)
        m_counts[i] += other.m_counts[i];
    for (qsizetype line = 0; line < from; ++line)
        --m_counts[size_t(other.at(line))];
    // from is now a multiple of 4, so first starts on a whole byte.
    const int shift = shiftOf(m_size);
    const auto first = other.m_bits.cbegin() + (from >> 2);
    if (shift == 0) {
        m_bits.insert(m_bits.end(), first, other.m_bits.cend());
    } else {
        m_bits.reserve(size_t((m_size + lines + 3) / 4));
        for (auto it = first; it != other.m_bits.cend(); ++it) {
            // With 5 lines here shift is 2: three of the byte's lines fill this byte, and the
            // fourth goes to the low bits of the next.
            m_bits.back() |= std::uint8_t(*it << shift);
            m_bits.push_back(std::uint8_t(*it >> (8 - shift)));
        }
    }
    m_size += lines;
    // The loop may leave one byte too many: 5 lines and 1 more make three bytes where two are
    // enough.
    m_bits.resize(size_t((m_size + 3) / 4));
}

void LineEndRecord::setLast(LineEnd end)
{
    // Needs at least one line.
    const qsizetype last = m_size - 1;
    --m_counts[size_t(at(last))];
    ++m_counts[size_t(end)];
    std::uint8_t& byte = m_bits[size_t(last >> 2)];
    byte = std::uint8_t((byte & ~(3u << shiftOf(last))) | (unsigned(end) << shiftOf(last)));
}

void LineEndRecord::clear()
{
    m_bits.clear();
    m_size = 0;
    m_counts = {};
}

LineEnd LineEndRecord::mostCommon() const
{
    LineEnd common = LineEnd::CRLF;
    // Only a greater count replaces the choice, so an empty record gives CRLF.
    for (size_t i = 1; i < m_counts.size(); ++i) {
        if (m_counts[i] > m_counts[size_t(common)])
            common = static_cast<LineEnd>(i);
    }
    return common;
}

bool operator==(const LineEndRecord& a, const LineEndRecord& b)
{
    // The sizes must be compared too: CRLF is 0, so one and two such lines have the same byte.
    return a.m_size == b.m_size && a.m_bits == b.m_bits;
}

} // namespace codec
