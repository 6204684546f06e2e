#include "text/IconvConverter.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace codec::iconvcodec {
namespace {

constexpr const char* kUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
constexpr char kEsc = '\x1b';
// Bytes given to the C library at one call (see Converter::convert()).
constexpr size_t kStep = 4096;

const char* iconvName(Encoding enc)
{
    switch (enc) {
    case Encoding::ShiftJis2004:
        return "SHIFT_JISX0213";
    case Encoding::EucJis2004:
        return "EUC-JISX0213";
    case Encoding::Iso2022Jp2004:
        return "ISO-2022-JP-3";
    case Encoding::EucJpMs:
        return "EUC-JP-MS";
    default:
        return nullptr;
    }
}

// One conversion descriptor, closed when done with.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in, and returns to the initial state at the end, into out (which
    // grows as needed, from its size on); false on a byte or character the other side
    // has not, or on bytes cut short.
    bool convert(const char* in, size_t inLeft, QByteArray& out)
    {
        if (!valid())
            return false;
        char* inp = const_cast<char*>(in);
        qsizetype used = out.size();
        out.resize(used + qsizetype(inLeft) * 2 + 16);
        // No conversion here writes more than this; beyond it the C library is lost.
        const qsizetype most = used + qsizetype(inLeft) * 16 + 64;
        while (true) {
            // A step at a time: the C library (glibc 2.36) loses its way in the JIS X 0213
            // forms when one call reads more than some 16 KB of kana pairs, and writes
            // without end. The state goes on from step to step; a character cut by the
            // step's end is read whole with the next.
            const size_t step = std::min(inLeft, kStep);
            size_t stepLeft = step;
            char* outp = out.data() + used;
            size_t outLeft = size_t(out.size() - used);
            const size_t r = step > 0 ? ::iconv(m_cd, &inp, &stepLeft, &outp, &outLeft)
                                      : ::iconv(m_cd, nullptr, nullptr, &outp, &outLeft);
            const int error = r == size_t(-1) ? errno : 0;
            used = outp - out.constData();
            const size_t consumed = step - stepLeft;
            inLeft -= consumed;
            if (error == E2BIG) {
                if (out.size() >= most)
                    return false;
                out.resize(std::min(out.size() * 2, most));
                continue;
            }
            if (step == 0) {
                if (r != 0)
                    return false;
                break;
            }
            if (error == EINVAL && consumed > 0 && inLeft > stepLeft)
                continue;
            // A conversion the C library calls irreversible is not one the file's bytes
            // survive.
            if (r != 0)
                return false;
        }
        out.truncate(used);
        return true;
    }

private:
    iconv_t m_cd;
};

// The C library reads Shift_JIS-2004's single bytes as JIS X 0201 Roman (0x5C as the yen
// sign, 0x7E as the overline); this program reads them as ASCII, as code page 932 is
// read, and writes neither sign there (no two-byte code reads as either).
bool asciiSingles(Encoding enc)
{
    return enc == Encoding::ShiftJis2004;
}

// As for EUC-JP (Converters.cpp): C1 control bytes, 0xA0 and 0xFF are in no character of
// a Japanese text, though the C library passes some of them.
bool plainEucBytes(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 0x80 && b < 0xA1 && b != 0x8E && b != 0x8F) || b == 0xFF)
            return false;
    }
    return true;
}

bool isCombiningMark(QChar c)
{
    // The second characters of JIS X 0213's pairs: the semi-voiced mark, the grave and
    // acute accents, and the tone letters that pair with each other.
    const char16_t u = c.unicode();
    return u == 0x309A || u == 0x0300 || u == 0x0301 || u == 0x02E5 || u == 0x02E9;
}

bool encodeWith(Encoding enc, QStringView text, QByteArray& out)
{
    if (text.isEmpty())
        return true;
    if (asciiSingles(enc) && (text.contains(QChar(0x00A5)) || text.contains(QChar(0x203E))))
        return false;
    Converter converter(iconvName(enc), kUtf16);
    const qsizetype at = out.size();
    if (converter.convert(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2,
                          out))
        return true;
    out.truncate(at);
    return false;
}

} // namespace

bool handles(Encoding enc)
{
    return iconvName(enc) != nullptr;
}

qsizetype cut(Encoding enc, QByteArrayView bytes, qsizetype from, qsizetype size)
{
    qsizetype at = std::min(from + size, bytes.size());
    if (enc == Encoding::Iso2022Jp2004) {
        // The set in use from `from` on, which starts in ASCII.
        bool ascii = true;
        for (qsizetype i = from; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == kEsc)
                ascii = bytes.sliced(i).startsWith("\x1b(B");
            else if (c == '\n' && ascii && i + 1 >= at)
                return i + 1;
        }
        return bytes.size();
    }
    // A byte below 0x40 is part of no two-byte character in Shift_JIS-2004, nor one below
    // 0x80 in the EUC forms.
    const unsigned char single = enc == Encoding::ShiftJis2004 ? 0x40 : 0x80;
    while (at < bytes.size() && at > from && static_cast<unsigned char>(bytes[at - 1]) >= single)
        ++at;
    return at;
}

qsizetype textCut(Encoding enc, QStringView text, qsizetype to)
{
    if (enc == Encoding::Iso2022Jp2004) {
        const qsizetype lf = text.indexOf(u'\n', std::max<qsizetype>(to - 1, 0));
        return lf < 0 ? text.size() : lf + 1;
    }
    while (to < text.size() && (isCombiningMark(text[to]) || text[to].isLowSurrogate()))
        ++to;
    return to;
}

QChar* decodePiece(Encoding enc, QByteArrayView piece, QChar* out)
{
    if ((enc == Encoding::EucJis2004 || enc == Encoding::EucJpMs) && !plainEucBytes(piece))
        return nullptr;
    QByteArray utf16;
    Converter converter(kUtf16, iconvName(enc));
    if (!converter.convert(piece.data(), size_t(piece.size()), utf16))
        return nullptr;
    const qsizetype units = utf16.size() / 2;
    if (units > piece.size() + 1)
        return nullptr;
    std::memcpy(static_cast<void*>(out), utf16.constData(), size_t(units) * 2);
    QChar* const end = out + units;
    if (asciiSingles(enc)) {
        for (QChar* c = out; c != end; ++c) {
            if (c->unicode() == 0x00A5)
                *c = u'\\';
            else if (c->unicode() == 0x203E)
                *c = u'~';
        }
    }
    // Taken only if it is written back as it was read.
    QByteArray again;
    again.reserve(piece.size());
    if (!encodeWith(enc, QStringView(out, units), again) || again != piece)
        return nullptr;
    return end;
}

bool encodePiece(Encoding enc, QStringView piece, QByteArray& out)
{
    return encodeWith(enc, piece, out);
}

} // namespace codec::iconvcodec
