#pragma once

#include "buffer/TextBuffer.h"

#include <QByteArrayView>

#include <optional>

#include <vector>

// Which characters of a file would not come back as the file had them if they were
// encoded again: in code page 932 and EUC-JP, a character with a second code written in
// the code the file's form does not write (NEC row 13's copies of JIS X 0208 symbols,
// the NEC-selected IBM or the IBM extensions, JIS X 0212), so that Save can write their
// own bytes for them. Each code is judged once, from the converter itself, into a table;
// a piece's text is looked through for the characters that have such codes, and only
// where it holds one are its bytes walked to and looked up, so that reading a file costs
// little more than decoding it.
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
    // text is what the piece decodes to: only where it holds a character that has such a
    // code are the bytes walked to.
    void scan(QByteArrayView piece, QStringView text, qint64 base,
              std::vector<textbuf::KeptBytes>& kept) const;

    struct Table;

private:
    explicit KeptScan(const Table* table) : m_table(table) {}
    const Table* m_table;
};

// ISO-2022-JP: each line, or part of a line at either end of a piece, whose bytes the
// writer would write otherwise from the set the file is in before it (escapes of its own,
// a return to ASCII made elsewhere or not at all) is kept whole, after the escape of that
// set (see codec::convert::JisWriter::appendKept). Lines of ASCII in ASCII are written as
// they are and not looked at.
class JisKeptScan {
public:
    explicit JisKeptScan(const codec::Format& format) : m_format(format) {}

    // What a piece leaves to be judged once the pieces before it are: its first segment,
    // whose set before depends on them.
    struct Start {
        qsizetype bytes = 0;  // the first segment's bytes, [0, bytes) of the piece
        qsizetype chars = 0;  // its characters, [0, chars) of the piece's text
        QByteArray endEscape; // the escape of the set the piece ends in
        // What the converter writes for it, after the escape of its set before; none where
        // it cannot write the piece.
        std::optional<QByteArray> converted = QByteArray();
    };
    // Room for a piece's text with its line ends and for the converter's bytes, made on the
    // loading thread (the pool's threads' heaps would keep it) and used again.
    struct Scratch {
        QString withEnds;
        QByteArray converted;
        void reserve(qsizetype pieceBytes);
    };
    // Appends a run for each segment of the piece but the first (text: what it decodes to,
    // a '\n' for every line end), and says what the first needs.
    Start scan(QByteArrayView piece, QStringView text, std::vector<textbuf::KeptBytes>& kept,
               Scratch& scratch) const;
    // Puts a run for the first segment at the front of kept if it needs one, the file in the
    // set the escape `before` names before the piece.
    void scanStart(QByteArrayView piece, QStringView text, const Start& start,
                   QByteArrayView before, std::vector<textbuf::KeptBytes>& kept) const;

    // Keeps the file's last segment, the last of the last piece, if the file ends in a set
    // the writer would return from at the end (kanji with no return to ASCII, say):
    // `before` is the set before the piece, `end` the one it ends in.
    void scanEnd(QByteArrayView piece, QStringView text, QByteArrayView before, QByteArrayView end,
                 std::vector<textbuf::KeptBytes>& kept) const;

private:
    // Whether the writer, from the set `before` names, writes the converter's bytes for a
    // segment otherwise than the file's bytes are.
    bool differs(QByteArrayView bytes, QByteArrayView convertedBefore, QByteArrayView converted,
                 QByteArrayView before) const;

    codec::Format m_format;
};

} // namespace bufferload
