#pragma once

#include "buffer/TextBuffer.h"

#include <QByteArrayView>

#include <vector>

// Which characters of a file would not come back as the file had them if they were
// encoded again: in code page 932 and EUC-JP, a character with a second code written in
// the code the file's form does not write (NEC row 13's copies of JIS X 0208 symbols,
// the NEC-selected IBM or the IBM extensions, JIS X 0212), so that Save can write their
// own bytes for them. Each code is judged once, from the converter itself, into a table;
// a piece's bytes are then walked a character at a time and looked up, so that reading a
// file costs little more than decoding it.
namespace bufferload {

class KeptScan {
public:
    // The table for a file's format, or null where every character comes back as it was
    // (the Unicode encodings, and those iconv reads, which refuses others at open).
    static const KeptScan* of(const codec::Format& format);

    // Appends a run of one character for each character of piece (from the start of a
    // character, line ends as the file has them) whose bytes encoding back would not
    // give, at its offset in the text the piece decodes to (every line end one '\n')
    // plus base.
    void scan(QByteArrayView piece, qint64 base, std::vector<textbuf::KeptBytes>& kept) const;

    struct Table;

private:
    explicit KeptScan(const Table* table) : m_table(table) {}
    const Table* m_table;
};

} // namespace bufferload
