#include "text/Detection.h"

#include <uchardet/uchardet.h>

#include <cstring>
#include <initializer_list>

namespace codec::detect {
namespace {

// libuchardet decides within the first few kilobytes of Japanese text; more only costs.
constexpr qsizetype kUchardetSample = 1 << 20;
constexpr qsizetype kUtf16Sample = 4096;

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
    if (uchardet_handle_data(detector, bytes.data(), size_t(n)) == 0) {
        uchardet_data_end(detector);
        euc = std::strcmp(uchardet_get_charset(detector), "EUC-JP") == 0;
    }
    uchardet_delete(detector);
    return euc;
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
    if (cp932 && euc)
        return Guess{uchardetSaysEucJp(bytes) ? Encoding::EucJp : Encoding::Cp932};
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
