#include "SameCodes.h"

#include "text/Parallel.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace samecodes {
namespace {

using codec::Encoding;

// The set an ISO-2022-JP code is in; Plain for a byte that reads the same in ASCII and
// JIS X 0201 Roman, and for every code of the other encodings. Escape is one the reader
// does not know, which matches only itself.
enum class Set { Plain, Ascii, Roman, Kanji, Kana, Escape };

struct Code {
    Set set = Set::Plain;
    QByteArrayView bytes;
    bool operator==(const Code& other) const { return set == other.set && bytes == other.bytes; }
};

unsigned char at(QByteArrayView bytes, qsizetype i)
{
    return static_cast<unsigned char>(bytes[i]);
}

// How many bytes the character at bytes[i] has, as the encoding counts them.
qsizetype length(Encoding enc, QByteArrayView bytes, qsizetype i)
{
    const unsigned char b = at(bytes, i);
    qsizetype n = 1;
    if (enc == Encoding::Cp932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)))
        n = 2;
    else if (enc == Encoding::EucJp && b == 0x8F)
        n = 3;
    else if (enc == Encoding::EucJp && (b == 0x8E || (b >= 0xA1 && b <= 0xFE)))
        n = 2;
    return std::min(n, bytes.size() - i);
}

// The codes of ISO-2022-JP bytes as the converter reads them: a line end leaves the
// kanji and katakana sets for ASCII, not JIS X 0201 Roman.
std::vector<Code> jisCodes(QByteArrayView bytes)
{
    std::vector<Code> out;
    Set set = Set::Ascii;
    for (qsizetype i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (c == '\x1b') {
            const QByteArrayView escape = bytes.sliced(i, std::min<qsizetype>(3, bytes.size() - i));
            if (escape == "\x1b(B") {
                set = Set::Ascii;
            } else if (escape == "\x1b(J" || escape == "\x1b(H") {
                set = Set::Roman;
            } else if (escape == "\x1b(I") {
                set = Set::Kana;
            } else if (escape == "\x1b$B" || escape == "\x1b$@" || escape == "\x1b&@") {
                // ESC & @ announces JIS X 0208-1990 before an ESC $ B; the converter
                // takes it for the kanji escape itself.
                set = Set::Kanji;
            } else {
                out.push_back({Set::Escape, escape});
            }
            i += escape.size();
            continue;
        }
        qsizetype n = 1;
        Set codeSet = set;
        if (c == '\r' || c == '\n') {
            codeSet = Set::Plain;
            if (set == Set::Kanji || set == Set::Kana)
                set = Set::Ascii;
        } else if (set == Set::Kanji) {
            n = std::min<qsizetype>(2, bytes.size() - i);
        } else if ((set == Set::Ascii || set == Set::Roman) && c != '\\' && c != '~') {
            codeSet = Set::Plain;
        }
        out.push_back({codeSet, bytes.sliced(i, n)});
        i += n;
    }
    return out;
}

std::vector<Code> codes(Encoding enc, QByteArrayView bytes)
{
    if (enc == Encoding::Iso2022Jp)
        return jisCodes(bytes);
    std::vector<Code> out;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype n = length(enc, bytes, i);
        out.push_back({Set::Plain, bytes.sliced(i, n)});
        i += n;
    }
    return out;
}

// Every code of one character the encoding has, as a file holds it alone.
std::vector<QByteArray> everyCode(Encoding enc)
{
    std::vector<QByteArray> all;
    const auto add = [&](std::initializer_list<int> bytes) {
        QByteArray code = enc == Encoding::Iso2022Jp ? QByteArray("\x1b$B") : QByteArray();
        for (const int b : bytes)
            code += static_cast<char>(b);
        all.push_back(code);
    };
    if (enc == Encoding::Iso2022Jp) {
        for (int b1 = 0x21; b1 <= 0x7E; ++b1)
            for (int b2 = 0x21; b2 <= 0x7E; ++b2)
                add({b1, b2});
        return all;
    }
    for (int b1 = 0; b1 <= 0xFF; ++b1) {
        add({b1});
        const QByteArray lead(1, static_cast<char>(b1));
        if (length(enc, lead + lead, 0) == 1)
            continue;
        for (int b2 = 0; b2 <= 0xFF; ++b2) {
            if (b1 != 0x8F || enc != Encoding::EucJp) {
                add({b1, b2});
                continue;
            }
            for (int b3 = 0; b3 <= 0xFF; ++b3)
                add({b1, b2, b3});
        }
    }
    return all;
}

// Where a character has two codes: the code the converter does not write, and the one
// it writes for that character.
using SecondCodes = QHash<QByteArray, QByteArray>;

// The codes where the program's encodings have characters with two codes: NEC row 13
// (0x87 in code page 932, 0xAD in EUC-JP, 0x2D in ISO-2022-JP), the NEC-selected IBM
// extensions of code page 932 (0xED, 0xEE), the IBM extensions (0xFA to 0xFC in code
// page 932, 0xF9 to 0xFC in EUC-JP, 0x79 to 0x7C in ISO-2022-JP) and JIS X 0212 (SS3) in
// EUC-JP. A second code anywhere else is not taken for one.
bool knownSecondCode(Encoding enc, QByteArrayView code)
{
    const unsigned char b = at(code, 0);
    switch (enc) {
    case Encoding::Cp932:
        return b == 0x87 || b == 0xED || b == 0xEE || (b >= 0xFA && b <= 0xFC);
    case Encoding::EucJp:
        return b == 0xAD || b == 0x8F || (b >= 0xF9 && b <= 0xFC);
    case Encoding::Iso2022Jp:
        return b == 0x2D || (b >= 0x79 && b <= 0x7C);
    default:
        return false;
    }
}

SecondCodes findSecondCodes(Encoding enc)
{
    SecondCodes second;
    codec::Format format;
    format.encoding = enc;
    for (const QByteArray& code : everyCode(enc)) {
        const std::optional<QString> text = codec::parallel::decode(enc, code);
        if (!text || text->isEmpty())
            continue;
        QByteArray written;
        if (!codec::parallel::encode(format, *text, written))
            continue;
        const std::vector<Code> read = codes(enc, code);
        const std::vector<Code> other = codes(enc, written);
        if (read.size() != 1 || other.size() != 1 || read[0] == other[0] ||
            read[0].set != other[0].set || codec::parallel::decode(enc, written) != text)
            continue;
        if (!knownSecondCode(enc, read[0].bytes)) {
            std::fprintf(stderr, "a second code outside the known ones: %s written as %s\n",
                         code.toHex(' ').constData(), written.toHex(' ').constData());
            std::abort();
        }
        second.insert(read[0].bytes.toByteArray(), other[0].bytes.toByteArray());
    }
    return second;
}

const SecondCodes& secondCodes(Encoding enc)
{
    static const SecondCodes cp932 = findSecondCodes(Encoding::Cp932);
    static const SecondCodes eucJp = findSecondCodes(Encoding::EucJp);
    static const SecondCodes jis = findSecondCodes(Encoding::Iso2022Jp);
    return enc == Encoding::Cp932 ? cp932 : enc == Encoding::EucJp ? eucJp : jis;
}

} // namespace

bool same(Encoding enc, QByteArrayView read, QByteArrayView written)
{
    // The encodings read through iconv take only bytes that are written back as they are.
    if (enc == Encoding::Utf8 || enc == Encoding::Utf16LE || enc == Encoding::Utf16BE ||
        enc == Encoding::ShiftJis2004 || enc == Encoding::EucJis2004 ||
        enc == Encoding::Iso2022Jp2004 || enc == Encoding::EucJpMs)
        return read == written;
    const std::vector<Code> a = codes(enc, read);
    const std::vector<Code> b = codes(enc, written);
    if (a.size() != b.size())
        return false;
    const SecondCodes& second = secondCodes(enc);
    // Two codes of one character are the same once each is taken to the one the
    // converter writes: a file's typed characters take its second codes' form.
    const auto standard = [&](QByteArrayView code) {
        const QByteArray bytes = code.toByteArray();
        return second.value(bytes, bytes);
    };
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i].set != b[i].set || standard(a[i].bytes) != standard(b[i].bytes))
            return false;
    }
    return true;
}

} // namespace samecodes
