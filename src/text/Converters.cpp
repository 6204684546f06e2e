#include "text/Converters.h"

#include "text/IconvConverter.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace codec::convert {
namespace {

constexpr const char* kCp932Name = "windows-31j";
constexpr char kEsc = '\x1b';

// The byte-order mark is handled by the caller; one inside the text (or at the start of
// a piece) is a character like any other.
constexpr auto kDecoderFlags =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

QStringDecoder makeDecoder(Encoding enc)
{
    switch (enc) {
    case Encoding::Cp932:
        return QStringDecoder(kCp932Name, kDecoderFlags);
    case Encoding::Utf8:
        return QStringDecoder(QStringConverter::Utf8, kDecoderFlags);
    case Encoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, kDecoderFlags);
    case Encoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, kDecoderFlags);
    case Encoding::EucJp:
        return QStringDecoder("EUC-JP", kDecoderFlags);
    case Encoding::Iso2022Jp:
        return QStringDecoder("ISO-2022-JP", kDecoderFlags);
    default:
        break;
    }
    return {};
}

QStringEncoder makeEncoder(Encoding enc, QStringConverter::Flags more = {})
{
    const QStringConverter::Flags flags = QStringConverter::Flag::Stateless | more;
    switch (enc) {
    case Encoding::Cp932:
        return QStringEncoder(kCp932Name, flags);
    case Encoding::Utf8:
        return QStringEncoder(QStringConverter::Utf8, flags);
    case Encoding::Utf16LE:
        return QStringEncoder(QStringConverter::Utf16LE, flags);
    case Encoding::Utf16BE:
        return QStringEncoder(QStringConverter::Utf16BE, flags);
    case Encoding::EucJp:
        return QStringEncoder("EUC-JP", flags);
    case Encoding::Iso2022Jp:
        return QStringEncoder("ISO-2022-JP", flags);
    default:
        break;
    }
    return {};
}

// Code page 932 as Windows reads it has five single bytes the converter does not know:
// 0x80 is U+0080, and 0xA0, 0xFD, 0xFE, 0xFF are U+F8F0 to U+F8F3.
constexpr std::array<std::pair<char, char16_t>, 5> kCp932Singles{
    {{'\x80', 0x0080}, {'\xA0', 0xF8F0}, {'\xFD', 0xF8F1}, {'\xFE', 0xF8F2}, {'\xFF', 0xF8F3}}};

char16_t cp932Single(unsigned char b)
{
    for (const auto& [byte, ch] : kCp932Singles) {
        if (static_cast<unsigned char>(byte) == b)
            return ch;
    }
    return 0;
}

// The bytes of a character the converter reads but does not write, as it reads them:
// the Windows single bytes of code page 932, and in EUC-JP the broken bar, which only
// JIS X 0212 has (SS3 0xA2 0xC3); empty for any other.
QByteArrayView bytesAsRead(Encoding enc, char16_t c)
{
    if (enc == Encoding::Cp932) {
        for (const auto& [byte, ch] : kCp932Singles) {
            if (ch == c)
                return QByteArrayView(&byte, 1);
        }
    }
    if (enc == Encoding::EucJp && c == 0x00A6)
        return QByteArrayView("\x8F\xA2\xC3", 3);
    return {};
}

// The converter's code page 932 (IBM's 943) swaps three control codes: it reads 0x1A as
// U+001C, 0x1C as U+007F and 0x7F as U+001A. Windows reads each as itself.
char16_t windowsControl(char16_t ibm)
{
    switch (ibm) {
    case 0x1C:
        return 0x1A;
    case 0x7F:
        return 0x1C;
    case 0x1A:
        return 0x7F;
    }
    return ibm;
}

char16_t ibmControl(char16_t windows)
{
    switch (windows) {
    case 0x1A:
        return 0x1C;
    case 0x1C:
        return 0x7F;
    case 0x7F:
        return 0x1A;
    }
    return windows;
}

bool isSwappedControl(QChar c)
{
    return c.unicode() == 0x1A || c.unicode() == 0x1C || c.unicode() == 0x7F;
}

bool isCp932Lead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

QChar* decodeWith(Encoding enc, QByteArrayView bytes, QChar* out)
{
    QStringDecoder decoder = makeDecoder(enc);
    if (!decoder.isValid())
        return nullptr;
    QChar* const end = decoder.appendToBuffer(out, bytes);
    return decoder.hasError() ? nullptr : end;
}

// The slow way, for a piece the converter refused: the Windows single bytes, found
// where a character starts, split the piece into runs the converter decodes.
QChar* decodeCp932Singles(QByteArrayView piece, QChar* out)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < piece.size();) {
        const auto b = static_cast<unsigned char>(piece[i]);
        if (isCp932Lead(b)) {
            i += 2;
            continue;
        }
        if (const char16_t single = cp932Single(b)) {
            if (!(out = decodeWith(Encoding::Cp932, piece.sliced(run, i - run), out)))
                return nullptr;
            *out++ = QChar(single);
            run = i + 1;
        }
        ++i;
    }
    return decodeWith(Encoding::Cp932, piece.sliced(run), out);
}

bool encodeWith(Encoding enc, QStringView text, QByteArray& out)
{
    if (text.isEmpty())
        return true;
    QStringEncoder encoder = makeEncoder(enc);
    if (!encoder.isValid())
        return false;
    const qsizetype at = out.size();
    out.resize(at + encoder.requiredSpace(text.size()));
    char* const end = encoder.appendToBuffer(out.data() + at, text);
    out.truncate(end - out.constData());
    return !encoder.hasError();
}

bool isHalfWidthKana(QChar c)
{
    return c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F;
}

// A kanji the converter reads in ISO-2022-JP but does not write (the IBM extensions of
// rows 89 to 92) goes in the code EUC-JP gives it, less the high bits, as it was read.
bool encodeJisChar(QStringView c, QByteArray& out)
{
    const qsizetype at = out.size();
    if (encodeWith(Encoding::Iso2022Jp, c, out)) {
        if (out.indexOf('\x1b', at) >= 0)
            out += "\x1b(B";
        return true;
    }
    out.truncate(at);
    QByteArray euc;
    if (!encodeWith(Encoding::EucJp, c, euc) || euc.size() != 2)
        return false;
    const auto b1 = static_cast<unsigned char>(euc[0]);
    const auto b2 = static_cast<unsigned char>(euc[1]);
    if (b1 < 0xA1 || b1 > 0xFE || b2 < 0xA1 || b2 > 0xFE)
        return false;
    out += "\x1b$B";
    out += static_cast<char>(b1 - 0x80);
    out += static_cast<char>(b2 - 0x80);
    out += "\x1b(B";
    return true;
}

// Text without half-width katakana; where the converter fails, a character at a time.
bool encodeJisRun(QStringView text, QByteArray& out)
{
    const qsizetype at = out.size();
    if (encodeWith(Encoding::Iso2022Jp, text, out))
        return true;
    out.truncate(at);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (!encodeJisChar(text.sliced(i, len), out))
            return false;
        i += len - 1;
    }
    return true;
}

// The converter writes no half-width katakana in ISO-2022-JP; they go in JIS X 0201
// katakana (ESC ( I), as they are read, and the text after them starts from ASCII again.
bool encodeJis(QStringView text, QByteArray& out)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isHalfWidthKana(text[i]))
            continue;
        if (!encodeJisRun(text.sliced(run, i - run), out))
            return false;
        out += "\x1b(I";
        for (; i < text.size() && isHalfWidthKana(text[i]); ++i)
            out += static_cast<char>(text[i].unicode() - 0xFF61 + 0x21);
        out += "\x1b(B";
        run = i--;
    }
    return encodeJisRun(text.sliced(run), out);
}

// The converter's bytes, and bytesAsRead() for the characters it does not write.
bool encodeAsRead(Encoding enc, QStringView text, QByteArray& out)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const QByteArrayView bytes = bytesAsRead(enc, text[i].unicode()); !bytes.isEmpty()) {
            if (!encodeWith(enc, text.sliced(run, i - run), out))
                return false;
            out += bytes;
            run = i + 1;
        }
    }
    return encodeWith(enc, text.sliced(run), out);
}

bool encodeCp932(QStringView text, QByteArray& out)
{
    if (std::any_of(text.begin(), text.end(), isSwappedControl)) {
        QString ibm = text.toString();
        for (QChar& c : ibm)
            c = QChar(ibmControl(c.unicode()));
        return encodeAsRead(Encoding::Cp932, ibm, out);
    }
    return encodeAsRead(Encoding::Cp932, text, out);
}

// Code page 932 and EUC-JP give each character of the Basic Multilingual Plane the same
// bytes wherever it stands. A long piece goes through a table of those bytes, made once
// from the converter the first time it is needed; a piece with a character the table
// has not (a surrogate, or one the encoding lacks) goes through the converter.
class ByteTable {
public:
    explicit ByteTable(Encoding enc) : m_codes(0x10000, 0), m_most(enc == Encoding::EucJp ? 3 : 2)
    {
        // One converter for all: a character it cannot write comes out as a NUL byte
        // (its error state lasts, so that cannot tell).
        QStringEncoder encoder = makeEncoder(enc, QStringConverter::Flag::ConvertInvalidToNull);
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const auto ch = char16_t(c);
            std::array<char, 16> bytes{};
            qsizetype n = 0;
            if (const QByteArrayView asRead = bytesAsRead(enc, ch); !asRead.isEmpty()) {
                std::memcpy(bytes.data(), asRead.data(), size_t(asRead.size()));
                n = asRead.size();
            } else {
                const QChar written(enc == Encoding::Cp932 ? ibmControl(ch) : ch);
                n = encoder.appendToBuffer(bytes.data(), QStringView(&written, 1)) - bytes.data();
                if (written != QChar(0) && n == 1 && bytes[0] == 0)
                    n = 0;
            }
            if (n < 1 || n > m_most)
                continue;
            uint32_t code = uint32_t(n) << 24;
            for (qsizetype i = 0; i < n; ++i)
                code |= uint32_t(static_cast<unsigned char>(bytes[size_t(i)])) << (8 * i);
            m_codes[c] = code;
        }
    }

    // Appends the bytes of text; false, with out as it was, when a character is not in
    // the table.
    bool encode(QStringView text, QByteArray& out) const
    {
        const qsizetype at = out.size();
        // Each character's code is stored whole (four bytes, the unused ones after its
        // own), then the end moves on by its length.
        out.resize(at + text.size() * m_most + 4);
        char* p = out.data() + at;
        const uint32_t* const codes = m_codes.data();
        for (const QChar c : text) {
            const uint32_t code = codes[c.unicode()];
            if (code == 0) {
                out.truncate(at);
                return false;
            }
            const uint32_t bytes = code & 0xFFFFFF;
            std::memcpy(p, &bytes, sizeof bytes);
            p += code >> 24;
        }
        out.truncate(p - out.constData());
        return true;
    }

private:
    // A character's bytes, the first in the lowest byte, and their count in the top one;
    // 0 for a character that is not written this way.
    std::vector<uint32_t> m_codes;
    qsizetype m_most;
};

// Below this the converter costs less than making the table would.
constexpr qsizetype kTableFrom = 1 << 12;

bool encodeByTable(Encoding enc, QStringView text, QByteArray& out)
{
    if (text.size() < kTableFrom)
        return false;
    if (enc == Encoding::Cp932) {
        static const ByteTable cp932(Encoding::Cp932);
        return cp932.encode(text, out);
    }
    static const ByteTable eucJp(Encoding::EucJp);
    return eucJp.encode(text, out);
}

// The converter reads 0x80-0x8D and 0x90-0x9F as C1 control characters, which no
// Japanese text holds: taken so, code page 932 files would pass for EUC-JP. Nor are 0xA0
// and 0xFF part of any EUC-JP character. SS2 (0x8E) comes before half-width katakana
// only (0xA1-0xDF): the converter also reads it before 0xE0 to 0xE2, as the cent, pound
// and not signs, which it does not write, so that such a file could not be saved.
bool plainEucJpBytes(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80)
            continue;
        if ((b < 0xA1 || b == 0xFF) && b != 0x8E && b != 0x8F)
            return false;
        if (b == 0x8E) {
            const auto kana = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
            if (kana < 0xA1 || kana > 0xDF)
                return false;
            ++i;
        }
    }
    return true;
}

} // namespace

qsizetype escapeLength(QByteArrayView bytes, qsizetype at)
{
    const QByteArrayView rest = bytes.sliced(at);
    for (const char* known : {"\x1b(B", "\x1b(J", "\x1b(I", "\x1b$B", "\x1b$@", "\x1b$(D"}) {
        if (rest.startsWith(QByteArrayView(known)))
            return qsizetype(std::strlen(known));
    }
    return 0;
}

qsizetype cut(Encoding enc, QByteArrayView bytes, qsizetype from, qsizetype size)
{
    if (iconvcodec::handles(enc))
        return iconvcodec::cut(enc, bytes, from, size);
    qsizetype at = std::min(from + size, bytes.size());
    switch (enc) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        // Between code units, and not after a high surrogate.
        at -= (at - from) % 2;
        const int hi = enc == Encoding::Utf16LE ? 1 : 0;
        if (at < bytes.size() && at >= from + 2 &&
            (static_cast<unsigned char>(bytes[at - 2 + hi]) & 0xFC) == 0xD8)
            at -= 2;
        return at > from ? at : bytes.size();
    }
    case Encoding::Iso2022Jp:
        // Before an escape: the piece after it starts by naming its set. Not just after
        // another (none is longer than four bytes): the converter refuses an escape whose
        // set is left with nothing in it, which it would not see with the two apart.
        for (; at < bytes.size(); ++at) {
            const void* esc = std::memchr(bytes.data() + at, kEsc, size_t(bytes.size() - at));
            if (!esc)
                break;
            at = static_cast<const char*>(esc) - bytes.data();
            const qsizetype back = std::min<qsizetype>(at, 4);
            // Nor before an escape that ends the bytes: a piece of it alone would hold no
            // character to keep it with.
            if (at + std::max<qsizetype>(escapeLength(bytes, at), 1) >= bytes.size())
                break;
            if (!bytes.sliced(at - back, back).contains(kEsc))
                return at;
        }
        return bytes.size();
    case Encoding::Cp932:
        // A byte below 0x40 is never part of a double-byte character.
        while (at < bytes.size() && static_cast<unsigned char>(bytes[at - 1]) >= 0x40)
            ++at;
        return at;
    case Encoding::Utf8:
    case Encoding::EucJp:
        // Nor is an ASCII byte part of a longer one.
        while (at < bytes.size() && static_cast<unsigned char>(bytes[at - 1]) >= 0x80)
            ++at;
        return at;
    default:
        break;
    }
    return bytes.size();
}

qsizetype decodedBound(Encoding enc, qsizetype count)
{
    // Every encoding here gives at most one code unit a byte, also for the replacement
    // of a bad byte; UTF-16 one a pair.
    const bool utf16 = enc == Encoding::Utf16LE || enc == Encoding::Utf16BE;
    return utf16 ? count / 2 + 1 : count + 1;
}

qsizetype textCut(Encoding enc, QStringView text, qsizetype to)
{
    if (iconvcodec::handles(enc))
        return iconvcodec::textCut(enc, text, to);
    if (to < text.size() && to > 0 && text[to - 1].isHighSurrogate())
        ++to;
    return to;
}

QChar* decodePiece(Encoding enc, QByteArrayView piece, QChar* out)
{
    if (iconvcodec::handles(enc))
        return iconvcodec::decodePiece(enc, piece, out);
    if (enc == Encoding::EucJp && !plainEucJpBytes(piece))
        return nullptr;
    QChar* end = decodeWith(enc, piece, out);
    if (enc != Encoding::Cp932)
        return end;
    if (!end && !(end = decodeCp932Singles(piece, out)))
        return nullptr;
    if (std::memchr(piece.data(), 0x1A, size_t(piece.size())) ||
        std::memchr(piece.data(), 0x1C, size_t(piece.size())) ||
        std::memchr(piece.data(), 0x7F, size_t(piece.size()))) {
        for (QChar* c = out; c != end; ++c)
            *c = QChar(windowsControl(c->unicode()));
    }
    return end;
}

bool encodePiece(Encoding enc, QStringView piece, QByteArray& out)
{
    if ((enc == Encoding::Cp932 || enc == Encoding::EucJp) && encodeByTable(enc, piece, out))
        return true;
    return encodePieceByConverter(enc, piece, out);
}

bool encodePieceByConverter(Encoding enc, QStringView piece, QByteArray& out)
{
    switch (enc) {
    case Encoding::Cp932:
        return encodeCp932(piece, out);
    case Encoding::Iso2022Jp:
        return encodeJis(piece, out);
    case Encoding::EucJp:
        return encodeAsRead(Encoding::EucJp, piece, out);
    case Encoding::ShiftJis2004:
    case Encoding::EucJis2004:
    case Encoding::Iso2022Jp2004:
    case Encoding::EucJpMs:
        return iconvcodec::encodePiece(enc, piece, out);
    default:
        return encodeWith(enc, piece, out);
    }
}

JisWriter::JisWriter(const Format& format)
    : m_oldKanji(format.oldJisKanji), m_romanReturn(format.jisRomanReturn)
{
}

void JisWriter::append(QByteArrayView piece, QByteArray& out)
{
    Set set = Set::Ascii;
    QByteArrayView escape;
    qsizetype from = 0;
    while (from <= piece.size()) {
        // An empty piece may have no bytes at all to look in.
        const void* found = from < piece.size() ? std::memchr(piece.data() + from, kEsc,
                                                              size_t(piece.size() - from))
                                                : nullptr;
        const qsizetype at = found ? static_cast<const char*>(found) - piece.data() : piece.size();
        if (at > from && !m_held.isEmpty())
            settleHeld(targetOf(set, piece[from]), escape, out);
        run(set, escape, piece.sliced(from, at - from), out);
        if (at == piece.size())
            break;
        const qsizetype length = std::max<qsizetype>(escapeLength(piece, at), 1);
        escape = piece.sliced(at, length);
        set = setOf(escape);
        from = at + length;
    }
}

JisWriter::Set JisWriter::setOf(QByteArrayView escape)
{
    if (escape == "\x1b(B")
        return Set::Ascii;
    if (escape == "\x1b(J")
        return Set::Roman;
    if (escape == "\x1b$B" || escape == "\x1b$@")
        return Set::Kanji;
    return Set::Other;
}

void JisWriter::settleHeld(Set next, QByteArrayView escape, QByteArray& out)
{
    const QByteArray held = std::exchange(m_held, QByteArray());
    const Set heldSet = setOf(held);
    if (next != heldSet || (next == Set::Other && escape != held))
        return;
    out += held;
    m_state = heldSet;
    if (heldSet == Set::Other)
        m_other = held;
}

void JisWriter::appendKept(QByteArrayView kept, QByteArray& out)
{
    const QByteArrayView before = kept.first(std::max<qsizetype>(escapeLength(kept, 0), 1));
    QByteArrayView bytes = kept.sliced(before.size());
    // Bytes that begin by naming their set are read the same after any set; an escape
    // written before them would name a set left with nothing in it, which the converter
    // refuses.
    if (bytes.startsWith(kEsc)) {
        m_held.clear();
    } else {
        if (!m_held.isEmpty())
            settleHeld(setOf(before), before, out);
        switchTo(setOf(before), before, out);
    }
    // An escape that ends them waits for what follows.
    QByteArrayView held;
    if (const qsizetype last = bytes.lastIndexOf(kEsc);
        last >= 0 && last + std::max<qsizetype>(escapeLength(bytes, last), 1) == bytes.size()) {
        held = bytes.sliced(last);
        bytes = bytes.first(last);
    }
    out += bytes;
    // The set they leave the file in: their last escape's, unless a line end after it
    // returned the reader to ASCII (from any set but JIS X 0201 Roman).
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == kEsc) {
            const QByteArrayView escape =
                bytes.sliced(at, std::max<qsizetype>(escapeLength(bytes, at), 1));
            m_state = setOf(escape);
            if (m_state == Set::Other)
                m_other = escape.toByteArray();
            at += escape.size() - 1;
        } else if ((c == '\r' || c == '\n') && m_state != Set::Roman) {
            m_state = Set::Ascii;
        }
    }
    m_held = held.toByteArray();
}

JisWriter::Set JisWriter::targetOf(Set set, char c) const
{
    if (set != Set::Ascii && set != Set::Roman)
        return set;
    // A byte stays in the single-byte set it is in, or after kanji takes the file's own,
    // unless it is one of the two that differ between the sets (backslash and yen, tilde
    // and overline). Line ends of a file that returns to ASCII are written in ASCII.
    const Set own = m_romanReturn ? Set::Roman : Set::Ascii;
    const Set state = m_held.isEmpty() ? m_state : setOf(m_held);
    const bool single = state == Set::Ascii || state == Set::Roman;
    if (c == '\\' || c == '~')
        return set;
    if ((c == '\r' || c == '\n') && state == Set::Roman)
        return own;
    return single ? state : own;
}

void JisWriter::run(Set set, QByteArrayView escape, QByteArrayView bytes, QByteArray& out)
{
    if (set != Set::Ascii && set != Set::Roman) {
        if (!bytes.isEmpty()) {
            switchTo(set, escape, out);
            out += bytes;
        }
        return;
    }
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const Set target = targetOf(set, bytes[i]);
        if (target != m_state) {
            out += bytes.sliced(from, i - from);
            from = i;
            switchTo(target, escape, out);
        }
    }
    out += bytes.sliced(from);
}

void JisWriter::switchTo(Set set, QByteArrayView escape, QByteArray& out)
{
    if (set == m_state && (set != Set::Other || escape == m_other))
        return;
    m_state = set;
    switch (set) {
    case Set::Ascii:
        out += "\x1b(B";
        break;
    case Set::Roman:
        out += "\x1b(J";
        break;
    case Set::Kanji:
        out += m_oldKanji ? "\x1b$@" : "\x1b$B";
        break;
    case Set::Other:
        m_other = escape.toByteArray();
        out += m_other;
        break;
    }
}

void JisWriter::finish(QByteArray& out, bool returns)
{
    // The file's own last escape is written as it was.
    if (!m_held.isEmpty()) {
        const QByteArray held = std::exchange(m_held, QByteArray());
        out += held;
        m_state = setOf(held);
        if (m_state == Set::Other)
            m_other = held;
    }
    if (!returns)
        return;
    if (m_state == Set::Kanji || m_state == Set::Other || (m_state == Set::Roman && !m_romanReturn))
        switchTo(m_romanReturn ? Set::Roman : Set::Ascii, {}, out);
}

void readJisForm(QByteArrayView bytes, Format& format)
{
    // The escape for kanji is the first one the file uses; the set it returns to is the
    // one of the first text after kanji that could be written in either.
    bool kanji = false;
    bool kanjiSeen = false;
    for (qsizetype at = bytes.indexOf(kEsc); at >= 0; at = bytes.indexOf(kEsc, at + 1)) {
        const QByteArrayView rest = bytes.sliced(at);
        if (rest.startsWith("\x1b$@") || rest.startsWith("\x1b$B")) {
            if (!kanjiSeen)
                format.oldJisKanji = rest.startsWith("\x1b$@");
            kanji = kanjiSeen = true;
        } else if (rest.startsWith("\x1b(B") || rest.startsWith("\x1b(J")) {
            qsizetype next = bytes.indexOf(kEsc, at + 1);
            const QByteArrayView text =
                bytes.sliced(at + 3, (next < 0 ? bytes.size() : next) - at - 3);
            if (kanji && !text.contains('\\') && !text.contains('~')) {
                format.jisRomanReturn = rest.startsWith("\x1b(J");
                return;
            }
            kanji = false;
        } else {
            kanji = false;
        }
    }
}

} // namespace codec::convert
