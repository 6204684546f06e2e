#include "text/SecondCodes.h"

#include "text/Converters.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>

namespace codec::secondcodes {
namespace {

// A file shows its form early, where it has one; looking through all of a long file,
// on one thread, would cost its opening a fifth of a second per 100 MB.
constexpr qsizetype kLooked = 4 << 20;

quint32 packed(QByteArrayView code)
{
    quint32 v = 0;
    for (const char c : code)
        v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// The codes of one form that the converter reads but writes otherwise, and for each
// character's code as the converter writes it, the form's code (the first, where the
// form has two). Read from the converter itself.
struct Table {
    QSet<quint32> second;
    QHash<quint32, QByteArray> alternative;

    Table(Encoding enc, QByteArrayView prefix, int firstLead, int lastLead, bool eucTrail)
    {
        std::array<QChar, 8> text{};
        for (int lead = firstLead; lead <= lastLead; ++lead) {
            for (int trail = eucTrail ? 0xA1 : 0x40; trail <= (eucTrail ? 0xFE : 0xFC); ++trail) {
                if (trail == 0x7F)
                    continue;
                QByteArray code = prefix.toByteArray();
                code += static_cast<char>(lead);
                code += static_cast<char>(trail);
                const QChar* end = convert::decodePiece(enc, code, text.data());
                if (!end || end - text.data() != 1 || text[0].isSurrogate())
                    continue;
                QByteArray written;
                if (!convert::encodePiece(enc, QStringView(text.data(), 1), written) ||
                    written == code)
                    continue;
                second.insert(packed(code));
                if (!alternative.contains(packed(written)))
                    alternative.insert(packed(written), code);
            }
        }
    }
};

const Table& tableOf(SecondForm form)
{
    switch (form) {
    case SecondForm::NecSelectedIbm: {
        static const Table t(Encoding::Cp932, {}, 0xED, 0xEE, false);
        return t;
    }
    case SecondForm::Ibm: {
        static const Table t(Encoding::Cp932, {}, 0xFA, 0xFC, false);
        return t;
    }
    case SecondForm::Jis0212:
    case SecondForm::Standard:
        break;
    }
    static const Table t(Encoding::EucJp, QByteArrayView("\x8F", 1), 0xA1, 0xFE, true);
    return t;
}

bool isCp932Lead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The length of the character at p[i] of n bytes, in enc.
qsizetype charLength(Encoding enc, const unsigned char* p, qsizetype i, qsizetype n)
{
    const unsigned char b = p[i];
    qsizetype len = 1;
    if (enc == Encoding::Cp932)
        len = isCp932Lead(b) ? 2 : 1;
    else if (b == 0x8F)
        len = 3;
    else if (b >= 0x80)
        len = 2;
    return std::min(len, n - i);
}

// The form code, of the areas the forms have, stands in.
SecondForm areaOf(Encoding enc, QByteArrayView code)
{
    const auto lead = static_cast<unsigned char>(code[0]);
    if (enc == Encoding::EucJp)
        return code.size() == 3 && lead == 0x8F ? SecondForm::Jis0212 : SecondForm::Standard;
    if (code.size() != 2)
        return SecondForm::Standard;
    if (lead == 0xED || lead == 0xEE)
        return SecondForm::NecSelectedIbm;
    if (lead >= 0xFA && lead <= 0xFC)
        return SecondForm::Ibm;
    return SecondForm::Standard;
}

} // namespace

SecondForm formOf(Encoding enc, QByteArrayView bytes)
{
    if (enc != Encoding::Cp932 && enc != Encoding::EucJp)
        return SecondForm::Standard;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = std::min(bytes.size(), kLooked);
    for (qsizetype i = 0; i < n;) {
        const qsizetype len = charLength(enc, p, i, bytes.size());
        const QByteArrayView code = bytes.sliced(i, len);
        if (const SecondForm area = areaOf(enc, code);
            area != SecondForm::Standard && tableOf(area).second.contains(packed(code)))
            return area;
        i += len;
    }
    return SecondForm::Standard;
}

void writeIn(Encoding enc, SecondForm form, QByteArray& bytes, qsizetype from)
{
    const bool fits = (enc == Encoding::Cp932 && form != SecondForm::Jis0212) ||
                      (enc == Encoding::EucJp && form == SecondForm::Jis0212);
    if (form == SecondForm::Standard || !fits)
        return;
    const QHash<quint32, QByteArray>& alternative = tableOf(form).alternative;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    QByteArray out;
    qsizetype copied = 0; // bytes[0, copied) are in out
    for (qsizetype i = from; i < bytes.size();) {
        const qsizetype len = charLength(enc, p, i, bytes.size());
        if (len == 2) {
            const auto found = alternative.constFind(packed(QByteArrayView(bytes).sliced(i, 2)));
            if (found != alternative.constEnd()) {
                out += QByteArrayView(bytes).sliced(copied, i - copied);
                out += *found;
                copied = i + len;
            }
        }
        i += len;
    }
    if (copied == 0)
        return;
    out += QByteArrayView(bytes).sliced(copied);
    bytes = std::move(out);
}

} // namespace codec::secondcodes
