#pragma once

#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

// The encodings Qt's (ICU's) converters do not have, through the C library's iconv(3):
// Shift_JIS-2004, EUC-JIS-2004, ISO-2022-JP-2004 and eucJP-ms. Pieces as in Converters.h.
//
// A piece is taken only when its text, written again, gives back its bytes: iconv reads
// some bytes it writes otherwise (a kana and a combining mark written as two codes where
// JIS X 0213 has one for the pair, escapes that select a set for nothing), and a file
// that could not be saved as it was is refused at open, as for the other encodings.
namespace codec::iconvcodec {

bool handles(Encoding enc);

// Shift_JIS-2004 and the EUC forms are cut after a byte that is never part of a
// two-byte character, which also never begins a combining pair. ISO-2022-JP-2004 is cut
// after a line feed read in ASCII (where iconv's own writing returns to ASCII), or not
// at all.
qsizetype cut(Encoding enc, QByteArrayView bytes, qsizetype from, qsizetype size);

// Where a piece of text that should end at `to` may end: not before a combining mark
// that may share a code with the character before it, and for ISO-2022-JP-2004 only
// after a line feed, so that each piece starts and ends in ASCII.
qsizetype textCut(Encoding enc, QStringView text, qsizetype to);

QChar* decodePiece(Encoding enc, QByteArrayView piece, QChar* out);
bool encodePiece(Encoding enc, QStringView piece, QByteArray& out);

} // namespace codec::iconvcodec
