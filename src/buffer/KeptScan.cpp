#include "buffer/KeptScan.h"

#include "text/Converters.h"
#include "text/SecondCodes.h"

#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <mutex>

namespace bufferload {

// Whether a code, by its bytes, comes back otherwise: single bytes, two bytes as lead
// and trail, and EUC-JP's three-byte codes (SS3) by their last two.
struct KeptScan::Table {
    codec::Encoding enc;
    std::bitset<256> single;
    std::bitset<65536> pair;
    std::bitset<65536> triple;
    bool any = false;
};

namespace {

bool isCp932Lead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Whether the one character of code comes back otherwise from the converter in form.
bool changes(codec::Encoding enc, codec::SecondForm form, QByteArrayView code)
{
    std::array<QChar, 8> text{};
    const QChar* end = codec::convert::decodePiece(enc, code, text.data());
    if (!end || end == text.data())
        return false;
    QByteArray written;
    if (!codec::convert::encodePiece(enc, QStringView(text.data(), end), written))
        return true;
    codec::secondcodes::writeIn(enc, form, written);
    return written != code;
}

std::unique_ptr<KeptScan::Table> makeTable(codec::Encoding enc, codec::SecondForm form)
{
    auto t = std::make_unique<KeptScan::Table>();
    t->enc = enc;
    const bool euc = enc == codec::Encoding::EucJp;
    std::array<char, 3> code{};
    for (int b = 0x80; b <= 0xFF; ++b) {
        const bool lead = euc ? (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE))
                              : isCp932Lead(static_cast<unsigned char>(b));
        if (!lead) {
            code[0] = char(b);
            t->single[size_t(b)] = changes(enc, form, QByteArrayView(code.data(), 1));
            continue;
        }
        if (b == 0x8F) {
            for (int second = 0xA1; second <= 0xFE; ++second) {
                for (int third = 0xA1; third <= 0xFE; ++third) {
                    code = {char(b), char(second), char(third)};
                    t->triple[size_t(second << 8 | third)] =
                        changes(enc, form, QByteArrayView(code.data(), 3));
                }
            }
            continue;
        }
        const int firstTrail = euc ? 0xA1 : 0x40;
        const int lastTrail = euc ? 0xFE : 0xFC;
        for (int trail = firstTrail; trail <= lastTrail; ++trail) {
            code = {char(b), char(trail), 0};
            t->pair[size_t(b << 8 | trail)] = changes(enc, form, QByteArrayView(code.data(), 2));
        }
    }
    t->any = t->single.any() || t->pair.any() || t->triple.any();
    return t;
}

constexpr int kForms = int(codec::SecondForm::Jis0212) + 1;

} // namespace

const KeptScan* KeptScan::of(const codec::Format& format)
{
    const bool euc = format.encoding == codec::Encoding::EucJp;
    if (!euc && format.encoding != codec::Encoding::Cp932)
        return nullptr;
    // Made at the first file of each kind, from the converter: some tens of thousands of
    // codes, a few milliseconds.
    static std::mutex mutex;
    static std::array<std::unique_ptr<Table>, 2 * kForms> tables;
    static std::array<std::unique_ptr<KeptScan>, 2 * kForms> scans;
    const size_t i = size_t((euc ? kForms : 0) + int(format.secondForm));
    const std::lock_guard lock(mutex);
    if (!tables[i]) {
        tables[i] = makeTable(format.encoding, format.secondForm);
        scans[i].reset(new KeptScan(tables[i].get()));
    }
    return tables[i]->any ? scans[i].get() : nullptr;
}

void KeptScan::scan(QByteArrayView piece, qint64 base, std::vector<textbuf::KeptBytes>& kept) const
{
    const Table& t = *m_table;
    const bool euc = t.enc == codec::Encoding::EucJp;
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const qsizetype n = piece.size();
    qint64 at = base; // the offset in the text of the character at p[i]
    // A run a character: an edit that takes one of a row of such characters leaves the
    // others their bytes.
    const auto keep = [&](qsizetype i, qsizetype len) {
        kept.push_back({at, 1, piece.sliced(i, len).toByteArray()});
    };
    for (qsizetype i = 0; i < n;) {
        // Eight ASCII bytes without a CR at a time: eight characters.
        if (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            const quint64 cr = w ^ 0x0D0D0D0D0D0D0D0DULL;
            const bool hasCr = ((cr - 0x0101010101010101ULL) & ~cr & 0x8080808080808080ULL) != 0;
            if ((w & 0x8080808080808080ULL) == 0 && !hasCr) {
                i += 8;
                at += 8;
                continue;
            }
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            // A CRLF is one '\n'.
            i += (b == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
            ++at;
            continue;
        }
        qsizetype len = 1;
        bool differs;
        if (euc ? (b == 0x8F) : false) {
            len = 3;
            differs = i + 2 < n && t.triple[size_t(p[i + 1] << 8 | p[i + 2])];
        } else if (euc ? (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) : isCp932Lead(b)) {
            len = 2;
            differs = i + 1 < n && t.pair[size_t(b << 8 | p[i + 1])];
        } else {
            differs = t.single[b];
        }
        len = std::min(len, n - i);
        if (differs)
            keep(i, len);
        i += len;
        ++at;
    }
}

} // namespace bufferload
