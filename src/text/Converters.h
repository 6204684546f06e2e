#pragma once

#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

// One piece of a file at a time, in each of the document encodings, through Qt's (ICU's)
// converters. A piece is decoded or encoded on its own, so pieces may go to different
// threads; cut() says where a piece of bytes may end.
namespace codec::convert {

// Where a piece of bytes that starts at from and should hold about size bytes may end,
// so that no character and no escape state reaches across the cut; bytes.size() at the
// latest.
qsizetype cut(Encoding enc, QByteArrayView bytes, qsizetype from, qsizetype size);
// Where a piece of text that should end at `to` may end (not inside a surrogate pair, nor
// where the encoding writes the characters on both sides with one code or one state).
qsizetype textCut(Encoding enc, QStringView text, qsizetype to);

// The most UTF-16 code units that count bytes can decode to.
qsizetype decodedBound(Encoding enc, qsizetype count);

// Decodes one piece (as cut() cuts them) to out, which has room for decodedBound();
// returns the end of what was written, or nullptr when the bytes are not valid.
QChar* decodePiece(Encoding enc, QByteArrayView piece, QChar* out);

// Appends the bytes of one piece of text, which must not end inside a surrogate pair.
// ISO-2022-JP comes out in the converter's own escapes, starting from ASCII, for a
// JisWriter to put together. False, with out in any state, when a character cannot be
// written.
bool encodePiece(Encoding enc, QStringView piece, QByteArray& out);
// The same through the converter alone, however long the piece: the bytes that
// encodePiece() gives, by whichever way it takes.
bool encodePieceByConverter(Encoding enc, QStringView piece, QByteArray& out);

// The length of the escape sequence at bytes[at] (an ESC), or 0 when it is none that
// ISO-2022-JP uses.
qsizetype escapeLength(QByteArrayView bytes, qsizetype at);

// Puts ISO-2022-JP pieces together into one file in the file's own form: its escape
// for kanji (ESC $ B, or ESC $ @ as older files write) and the single-byte set it
// returns to after kanji (ASCII, ESC ( B, or JIS X 0201 Roman, ESC ( J). An escape is
// written only where the next bytes need another set, so the standard form of a text
// comes back byte for byte.
class JisWriter {
public:
    explicit JisWriter(const Format& format);
    // Appends one piece as encodePiece() wrote it.
    void append(QByteArrayView piece, QByteArray& out);
    // Appends bytes a file had for some of its characters, with its own escapes: kept
    // starts with the escape of the set the file was in before them (which the writer goes
    // into first if it is in another), and the writer is in the set they end in after them.
    void appendKept(QByteArrayView kept, QByteArray& out);
    // Ends the file: returns from kanji (unless returns is false: the file's own bytes end
    // it as they did).
    void finish(QByteArray& out, bool returns = true);

private:
    enum class Set { Ascii, Roman, Kanji, Other };
    static Set setOf(QByteArrayView escape);
    void run(Set set, QByteArrayView escape, QByteArrayView bytes, QByteArray& out);
    void switchTo(Set set, QByteArrayView escape, QByteArray& out);
    // The set the writer writes c of a run in set in, from the set it is in.
    Set targetOf(Set set, char c) const;
    // Writes the held escape if the next bytes are in its set, else lets it go.
    void settleHeld(Set next, QByteArrayView escape, QByteArray& out);

    Set m_state = Set::Ascii;
    QByteArray m_other; // the escape of Set::Other while it is the state
    // An escape that ended kept bytes, not written yet: written before more bytes in its
    // set, and let go where the next bytes need another (with nothing in its set, the
    // converter would refuse the file).
    QByteArray m_held;
    bool m_oldKanji;
    bool m_romanReturn;
};

// Reads the form an ISO-2022-JP file is written in (see JisWriter) into format.
void readJisForm(QByteArrayView bytes, Format& format);

} // namespace codec::convert
