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
//  5. code page 932 and EUC-JP, whichever decodes; where both do, libuchardet breaks the
//     tie: EUC-JP when it names EUC-JP, else code page 932. On a few characters it names
//     nothing or a European code page, so short ambiguous texts are code page 932, the
//     encoding of the files this editor is made for;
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
