#pragma once

#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QByteArrayView>

// Characters with two codes in code page 932 and EUC-JP. The converter writes each in
// one form (the one Windows writes, in EUC-JP the two-byte one of CP51932); a file made
// elsewhere may use the other, and what the user types into it is written as the file
// writes such characters.
//
// The forms: in code page 932 the NEC-selected IBM extensions (lead bytes 0xED and 0xEE,
// kanji and ⅰ to ⅹ, ￢, ￤, ＇, ＂) and the IBM extensions (lead bytes 0xFA to 0xFC, also
// Ⅰ to Ⅹ, №, ℡, ㈱, ∵ and ￢, which the converter writes from NEC row 13 and JIS X
// 0208); in EUC-JP the three bytes of JIS X 0212 (SS3) for the IBM extension kanji it
// holds. NEC row 13's copies of JIS X 0208 symbols are written as JIS X 0208 always.
namespace codec::secondcodes {

// The form of the first character of bytes (in enc, from the start of a character)
// written in a code the converter would not write, if it is one of those above and in
// the first 4 MB; SecondForm::Standard when there is none.
SecondForm formOf(Encoding enc, QByteArrayView bytes);

// Rewrites from from on (the start of a character) each character of bytes, as the
// converter wrote them in enc, that form has another code for, in that code.
void writeIn(Encoding enc, SecondForm form, QByteArray& bytes, qsizetype from = 0);

} // namespace codec::secondcodes
