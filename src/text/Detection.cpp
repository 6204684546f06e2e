#include "text/Detection.h"

#include <uchardet/uchardet.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace codec::detect {
namespace {

// libuchardet decides within the first few kilobytes of Japanese text; more only costs.
constexpr qsizetype kUchardetSample = 1 << 20;
constexpr qsizetype kUtf16Sample = 4096;
// Enough of a text to show its script; judging more only costs.
constexpr qsizetype kScoreSample = 1 << 16;

// Nothing but 7-bit bytes, with an escape that names one of sets.
bool namesSet(QByteArrayView bytes, std::initializer_list<const char*> sets)
{
    bool named = false;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    for (qsizetype at = bytes.indexOf('\x1b'); at >= 0 && !named;
         at = bytes.indexOf('\x1b', at + 1)) {
        const QByteArrayView rest = bytes.sliced(at);
        for (const char* set : sets)
            named = named || rest.startsWith(set);
    }
    return named;
}

bool isIso2022Jp(QByteArrayView bytes)
{
    return namesSet(bytes, {"\x1b$B", "\x1b$@", "\x1b(J", "\x1b(I"});
}

// An escape to a plane of JIS X 0213 (its first plane as of 2000 or 2004, its second).
bool isIso2022Jp2004(QByteArrayView bytes)
{
    return namesSet(bytes, {"\x1b$(O", "\x1b$(Q", "\x1b$(P"});
}

// eucJP-ms's IBM extensions (SS3 0xF3 and 0xF4): in EUC-JIS-2004 they would be rare
// kanji of the second plane.
bool hasEucJpMsExtensions(QByteArrayView bytes)
{
    for (qsizetype at = bytes.indexOf('\x8F'); at >= 0; at = bytes.indexOf('\x8F', at + 1)) {
        if (at + 1 < bytes.size() && (bytes[at + 1] == '\xF3' || bytes[at + 1] == '\xF4'))
            return true;
        ++at; // the two bytes after SS3 are its character's
    }
    return false;
}

// Counts the code units of bytes that are ASCII characters with a NUL beside them, in
// little-endian and in big-endian order.
std::pair<qsizetype, qsizetype> asciiUnits(QByteArrayView bytes)
{
    qsizetype le = 0;
    qsizetype be = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The pair 41 00 counts for little-endian, 00 41 for big-endian, and 42 30 or 00 00 for
    // neither. An odd last byte is ignored.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        le += (p[i + 1] == 0 && p[i] != 0 && p[i] < 0x80) ? 1 : 0;
        be += (p[i] == 0 && p[i + 1] != 0 && p[i + 1] < 0x80) ? 1 : 0;
    }
    return {le, be};
}

std::optional<Encoding> utf16WithoutMark(QByteArrayView bytes)
{
    if (bytes.size() % 2 != 0 || bytes.size() < 4)
        return std::nullopt;
    // Half of the first units show the order (which spares reading all of a file in
    // another encoding), and no unit of the whole file shows the other.
    const QByteArrayView head = bytes.first(std::min(bytes.size(), kUtf16Sample));
    const auto [le, be] = asciiUnits(head);
    const qsizetype units = head.size() / 2;
    std::optional<Encoding> order;
    // A full sample has 2048 units, so at least 1024 must be ASCII in one order and none in the
    // other.
    if (le * 2 >= units && be == 0)
        order = Encoding::Utf16LE;
    else if (be * 2 >= units && le == 0)
        order = Encoding::Utf16BE;
    if (!order || head.size() == bytes.size())
        return order;
    const auto [allLe, allBe] = asciiUnits(bytes.sliced(head.size()));
    return (order == Encoding::Utf16LE ? allBe : allLe) == 0 ? order : std::nullopt;
}

bool uchardetSaysEucJp(QByteArrayView bytes)
{
    uchardet_t detector = uchardet_new();
    if (!detector)
        return false;
    const qsizetype n = std::min(bytes.size(), kUchardetSample);
    bool euc = false;
    // If the detector refuses the data, euc stays false and the tie goes to code page 932.
    if (uchardet_handle_data(detector, bytes.data(), size_t(n)) == 0) {
        uchardet_data_end(detector);
        euc = std::strcmp(uchardet_get_charset(detector), "EUC-JP") == 0;
    }
    uchardet_delete(detector);
    return euc;
}

// Half-width katakana spell words: a sound mark follows a letter that takes it, a small
// letter or the long-vowel mark follows a letter or a mark, a closing bracket an opening
// one.
// Counts the characters that stand otherwise, one at a time.
class HalfWidthKana {
public:
    // Counts b, a half-width katakana byte (0xA1 to 0xDF); true when it is out of place.
    bool odd(unsigned char b)
    {
        const unsigned char prev = std::exchange(m_prev, b);
        const bool takesVoiced =
            prev == 0xB3 || (prev >= 0xB6 && prev <= 0xC4) || (prev >= 0xCA && prev <= 0xCE);
        const bool takesSemiVoiced = prev >= 0xCA && prev <= 0xCE;
        if (b == 0xDE)
            return !takesVoiced;
        if (b == 0xDF)
            return !takesSemiVoiced;
        if (b >= 0xA7 && b <= 0xB0)
            return !(prev >= 0xA6 && prev <= 0xDF);
        if (b == 0xA2)
            m_open = true;
        if (b == 0xA3)
            return !std::exchange(m_open, false);
        return false;
    }
    // Anything but a half-width katakana ends the word.
    void other() { m_prev = 0; }

private:
    unsigned char m_prev = 0;
    bool m_open = false;
};

// How Japanese the text of bytes looks as EUC-JP: kana and punctuation are what Japanese
// is written in, rare characters count against it.
int eucJpLook(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    int look = 0;
    HalfWidthKana kana;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char b = p[i];
        if (b == 0x8E && i + 1 < bytes.size()) {
            look -= kana.odd(p[i + 1]) ? 1 : 0;
            i += 2;
            continue;
        }
        kana.other();
        if (b < 0x80) {
            ++i;
        } else if (b == 0x8F) { // JIS X 0212
            look -= 2;
            i += 3;
        } else {
            const int row = b - 0xA0;
            if (row == 4 || row == 5)
                look += 2; // hiragana, katakana
            else if (row == 1)
                look += 1; // 、。「」ー and the like
            else if (row != 3 && (row < 16 || row > 47))
                look -= 1; // level 2 kanji, symbols, Greek, box drawing, NEC row 13
            i += 2;
        }
    }
    return look;
}

// How little Japanese the text of bytes valid in EUC-JP looks as code page 932: there,
// such bytes can only be half-width katakana, and double-byte characters that are rare
// kanji or extension characters (or lead 0x8E). Each of those counts, twice beside
// half-width katakana (text made of half-width katakana pairs with rare kanji between is
// EUC-JP read as code page 932), and so does a half-width katakana out of place.
int cp932Oddities(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto halfWidth = [](unsigned char c) { return c >= 0xA1 && c <= 0xDF; };
    const auto lead = [](unsigned char c) {
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    };
    int odd = 0;
    HalfWidthKana kana;
    bool prevHalf = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char b = p[i];
        if (lead(b) && i + 1 < bytes.size()) {
            const bool nextHalf = i + 2 < bytes.size() && halfWidth(p[i + 2]);
            odd += (prevHalf || nextHalf) ? 2 : 1;
            prevHalf = false;
            kana.other();
            i += 2;
            continue;
        }
        prevHalf = halfWidth(b);
        if (prevHalf)
            odd += kana.odd(b) ? 1 : 0;
        else
            kana.other();
        ++i;
    }
    return odd;
}

// Above zero the EUC-JP text of bytes valid in both looks the more Japanese, below zero
// the code page 932 one. Only the first kScoreSample bytes count; a character cut off
// there counts as nothing.
int eucJpLead(QByteArrayView bytes)
{
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kScoreSample));
    return eucJpLook(sample) + cp932Oddities(sample);
}

} // namespace

QByteArrayView bomBytes(Encoding enc)
{
    switch (enc) {
    case Encoding::Utf8:
        return QByteArrayView("\xEF\xBB\xBF", 3);
    case Encoding::Utf16LE:
        return QByteArrayView("\xFF\xFE", 2);
    case Encoding::Utf16BE:
        return QByteArrayView("\xFE\xFF", 2);
    case Encoding::Cp932:
    case Encoding::EucJp:
    case Encoding::Iso2022Jp:
    case Encoding::ShiftJis2004:
    case Encoding::EucJis2004:
    case Encoding::Iso2022Jp2004:
    case Encoding::EucJpMs:
        break;
    }
    return {};
}

std::optional<Guess> byteOrderMark(QByteArrayView bytes)
{
    for (const Encoding enc : {Encoding::Utf8, Encoding::Utf16LE, Encoding::Utf16BE}) {
        if (bytes.startsWith(bomBytes(enc)))
            return Guess{enc, true};
    }
    return std::nullopt;
}

bool hasNonAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

std::optional<Guess> guess(QByteArrayView bytes, const std::function<bool(Encoding)>& valid)
{
    if (std::optional<Guess> bom = byteOrderMark(bytes))
        return bom;
    if (isIso2022Jp(bytes) && valid(Encoding::Iso2022Jp))
        return Guess{Encoding::Iso2022Jp};
    if (isIso2022Jp2004(bytes) && valid(Encoding::Iso2022Jp2004))
        return Guess{Encoding::Iso2022Jp2004};
    const bool nonAscii = hasNonAscii(bytes);
    if (nonAscii && valid(Encoding::Utf8))
        return Guess{Encoding::Utf8};
    if (const std::optional<Encoding> utf16 = utf16WithoutMark(bytes); utf16 && valid(*utf16))
        return Guess{*utf16};
    const bool cp932 = valid(Encoding::Cp932);
    const bool euc = nonAscii && valid(Encoding::EucJp);
    if (cp932 && euc) {
        const int lead = eucJpLead(bytes);
        if (lead != 0)
            return Guess{lead > 0 ? Encoding::EucJp : Encoding::Cp932};
        return Guess{uchardetSaysEucJp(bytes) ? Encoding::EucJp : Encoding::Cp932};
    }
    if (cp932 || euc)
        return Guess{cp932 ? Encoding::Cp932 : Encoding::EucJp};
    if (!nonAscii)
        return std::nullopt;
    const bool sjis2004 = valid(Encoding::ShiftJis2004);
    const bool eucMs = valid(Encoding::EucJpMs);
    const bool euc2004 = (!eucMs || !hasEucJpMsExtensions(bytes)) && valid(Encoding::EucJis2004);
    const bool eucAny = eucMs || euc2004;
    if (sjis2004 && (!eucAny || !uchardetSaysEucJp(bytes)))
        return Guess{Encoding::ShiftJis2004};
    if (eucAny)
        return Guess{euc2004 ? Encoding::EucJis2004 : Encoding::EucJpMs};
    return std::nullopt;
}

} // namespace codec::detect
