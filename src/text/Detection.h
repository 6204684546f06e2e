#pragma once

#include "text/DocumentCodec.h"

#include <QByteArrayView>

#include <functional>
#include <optional>

// Which encoding a file's bytes are in. Each step takes an encoding only when the bytes
// show it plainly:
//  1. a byte-order mark (UTF-8, UTF-16LE, UTF-16BE);
//  2. ISO-2022-JP: nothing but 7-bit bytes, with an escape that names a Japanese set;
//  3. UTF-8 holding non-ASCII characters;
//  4. UTF-16 without a mark: at least half of the code units of the first 4 KB are ASCII
//     characters with a NUL as their other byte, in one byte order and in no unit of the
//     file in the other (before the code page 932 step, which would take ASCII with NULs
//     as text);
//  5. code page 932 and EUC-JP, whichever decodes. Where both do, the two texts the bytes
//     would be are judged by what Japanese looks like (over the first 64 KB):
//     - as EUC-JP, each hiragana or katakana counts 2 for it and each punctuation mark of
//       JIS row 1 (、。「」ー …) 1; against it count each kanji of level 2 (rows 48 on),
//       symbol of rows 2 and 6 to 15 and character of JIS X 0212 (2), and each half-width
//       katakana out of place (below); level 1 kanji (rows 16 to 47), full-width letters
//       and digits and ASCII count nothing;
//     - as code page 932, such bytes are half-width katakana and double-byte characters
//       that are rare kanji or extension characters (or lead 0x8E, which EUC-JP's
//       half-width katakana turn into). For EUC-JP count each double-byte character, twice
//       when beside a half-width katakana (half-width pairs with rare kanji between is
//       EUC-JP read as code page 932), and each half-width katakana out of place: a sound
//       mark after a letter that takes none, a small letter or ｰ not after a letter, a ｣
//       with no ｢ before it.
//     The sum decides, EUC-JP above zero, code page 932 below. At zero (level 1 kanji
//     only as EUC-JP, plain half-width katakana as code page 932: a name such as 山田太郎
//     is ｻｳﾅﾄﾂﾀﾏｺ) libuchardet breaks the tie: EUC-JP when it names EUC-JP, else code
//     page 932, the encoding of the files this editor is made for (on a few characters it
//     names nothing or a European code page);
//  6. for bytes neither of step 5 decodes: Shift_JIS-2004, EUC-JIS-2004 and eucJP-ms,
//     whichever decodes. Where a Shift_JIS-2004 text is also valid in an EUC form,
//     libuchardet breaks the tie as in step 5; between the two EUC forms, eucJP-ms when
//     the bytes hold its IBM extensions (SS3 0xF3 or 0xF4, rare kanji to EUC-JIS-2004),
//     else EUC-JIS-2004 (whose first plane the user-defined rows of eucJP-ms are).
// ISO-2022-JP-2004 is taken at step 2 as ISO-2022-JP is, for an escape to a plane of
// JIS X 0213 in bytes ISO-2022-JP does not decode.
// Steps 2 to 6 take an encoding only when valid(enc) says the bytes decode in it.
namespace codec::detect {

struct Guess {
    Encoding encoding = Encoding::Cp932;
    bool bom = false;
};

// The byte-order mark bytes start with, if any.
std::optional<Guess> byteOrderMark(QByteArrayView bytes);
QByteArrayView bomBytes(Encoding enc);

std::optional<Guess> guess(QByteArrayView bytes, const std::function<bool(Encoding)>& valid);

bool hasNonAscii(QByteArrayView bytes);

} // namespace codec::detect
