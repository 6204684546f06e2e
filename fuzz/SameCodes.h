#pragma once

#include "text/DocumentCodec.h"

#include <QByteArrayView>

// Whether bytes written for a text are the bytes it was read from, character for
// character. The same bytes in UTF-8, UTF-16 and the encodings read through iconv; code for code in
// code page 932 and EUC-JP, where a character that has two codes (NEC row 13, the NEC-selected IBM
// extensions, JIS X 0212 kanji that are also IBM extensions) may be written in the one
// the converter writes, or in the form of the file's first second code; in ISO-2022-JP the same
// codes in the same sets, the escapes that select them aside (they can be written more than one
// way).
namespace samecodes {

bool same(codec::Encoding enc, QByteArrayView read, QByteArrayView written);

} // namespace samecodes
