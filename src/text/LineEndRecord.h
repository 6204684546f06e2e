#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <vector>

namespace codec {

// PS is U+2029 used as a line end; it can only occur in Unicode files.
enum class LineEnd : unsigned char { CRLF = 0, LF = 1, CR = 2, PS = 3 };

// The end of each line of a text, in line order, in two bits a line: a quarter of a byte
// where a line of the text takes at least two bytes.
class LineEndRecord {
public:
    void reserve(qsizetype lines);
    void append(LineEnd end);
    // Appends the ends of other's lines from `from` on.
    void append(const LineEndRecord& other, qsizetype from = 0);
    // Changes the end of the last line.
    void setLast(LineEnd end);
    // Forgets every line; the memory stays for the lines to come.
    void clear();

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    LineEnd at(qsizetype line) const
    {
        return static_cast<LineEnd>((m_bits[size_t(line >> 2)] >> shiftOf(line)) & 3);
    }
    // How many lines end in end.
    qsizetype count(LineEnd end) const { return m_counts[size_t(end)]; }
    // The end most lines have; ties go to CRLF, then LF, CR.
    LineEnd mostCommon() const;

    friend bool operator==(const LineEndRecord& a, const LineEndRecord& b);

private:
    static int shiftOf(qsizetype line) { return int(line & 3) * 2; }

    std::vector<std::uint8_t> m_bits; // four lines a byte, the first in the low bits
    qsizetype m_size = 0;
    std::array<qsizetype, 4> m_counts{};
};

} // namespace codec
