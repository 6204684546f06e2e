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
    // The characters some code of which comes back otherwise: only where the text holds
    // one are the bytes looked at.
    std::bitset<65536> chars;
    bool any = false;
};

namespace {

bool isCp932Lead(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Whether the one character of code comes back otherwise from the converter in form.
// Whether the one character of code comes back otherwise from the converter in form;
// *ch gets the character.
bool changes(codec::Encoding enc, codec::SecondForm form, QByteArrayView code, char16_t* ch)
{
    std::array<QChar, 8> text{};
    const QChar* end = codec::convert::decodePiece(enc, code, text.data());
    if (!end || end == text.data())
        return false;
    *ch = text[0].unicode();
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
    const auto mark = [&](QByteArrayView c) {
        char16_t ch = 0;
        const bool differs = changes(enc, form, c, &ch);
        if (differs)
            t->chars[ch] = true;
        return differs;
    };
    for (int b = 0x80; b <= 0xFF; ++b) {
        const bool lead = euc ? (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE))
                              : isCp932Lead(static_cast<unsigned char>(b));
        if (!lead) {
            code[0] = char(b);
            t->single[size_t(b)] = mark(QByteArrayView(code.data(), 1));
            continue;
        }
        if (b == 0x8F) {
            for (int second = 0xA1; second <= 0xFE; ++second) {
                for (int third = 0xA1; third <= 0xFE; ++third) {
                    code = {char(b), char(second), char(third)};
                    t->triple[size_t(second << 8 | third)] = mark(QByteArrayView(code.data(), 3));
                }
            }
            continue;
        }
        const int firstTrail = euc ? 0xA1 : 0x40;
        const int lastTrail = euc ? 0xFE : 0xFC;
        for (int trail = firstTrail; trail <= lastTrail; ++trail) {
            code = {char(b), char(trail), 0};
            t->pair[size_t(b << 8 | trail)] = mark(QByteArrayView(code.data(), 2));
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

void KeptScan::scan(QByteArrayView piece, QStringView text, qint64 base,
                    std::vector<textbuf::KeptBytes>& kept) const
{
    const Table& t = *m_table;
    const bool euc = t.enc == codec::Encoding::EucJp;
    const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
    const qsizetype n = piece.size();
    const auto lengthAt = [&](qsizetype i) -> qsizetype {
        const unsigned char b = p[i];
        if (b < 0x80)
            return b == '\r' && i + 1 < n && p[i + 1] == '\n' ? 2 : 1; // a CRLF is one '\n'
        if (euc)
            return b == 0x8F ? 3 : (b == 0x8E || (b >= 0xA1 && b <= 0xFE)) ? 2 : 1;
        return isCp932Lead(b) ? 2 : 1;
    };
    // Where the walk through the bytes is: the character at p[i] is text[c].
    qsizetype i = 0;
    qsizetype c = 0;
    const auto* chars = reinterpret_cast<const char16_t*>(text.data());
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!t.chars[chars[at]])
            continue;
        for (; c < at && i < n; ++c)
            i += lengthAt(i);
        if (i >= n)
            return;
        const qsizetype len = std::min(lengthAt(i), n - i);
        const bool differs = len == 3   ? t.triple[size_t(p[i + 1] << 8 | p[i + 2])]
                             : len == 2 ? p[i] >= 0x80 && t.pair[size_t(p[i] << 8 | p[i + 1])]
                                        : t.single[p[i]];
        // A run a character: an edit that takes one of a row of such characters leaves
        // the others their bytes.
        if (differs)
            kept.push_back({base + at, 1, piece.sliced(i, len).toByteArray()});
    }
}

namespace {

const QByteArrayView kAscii("\x1b(B");
const QByteArrayView kRoman("\x1b(J");

// The set a line end leaves the reader in: the file reads on in ASCII after it, unless it
// was in ASCII or JIS X 0201 Roman, as the converter reads it.
QByteArrayView afterLineEnd(QByteArrayView set)
{
    return set == kRoman ? kRoman : kAscii;
}

} // namespace

void JisKeptScan::Scratch::reserve(qsizetype pieceBytes)
{
    withEnds.reserve(pieceBytes + 16);
    converted.reserve(2 * pieceBytes + 16);
}

bool JisKeptScan::differs(QByteArrayView bytes, QByteArrayView convertedBefore,
                          QByteArrayView converted, QByteArrayView before) const
{
    codec::convert::JisWriter writer(m_format);
    QByteArray written;
    writer.appendKept(before, written);
    written.clear();
    // The converter's part as a piece of its own: from the set it was in.
    QByteArray part;
    part.reserve(convertedBefore.size() + converted.size());
    part += convertedBefore;
    part += converted;
    writer.append(part, written);
    return written != bytes;
}

namespace {

// One line of a piece, or the part of one at either end of it.
struct Segment {
    qsizetype fromByte, toByte;
    qsizetype fromChar, toChar;
    QByteArrayView before; // the escape of the set the file is in before it
    bool looked;           // whether the writer might write it otherwise
};

// One part of the converter's bytes for a piece, cut at its line ends as the piece's
// segments are cut.
struct Part {
    QByteArrayView before; // the escape of the set the converter was in before it
    QByteArrayView bytes;
};

std::vector<Part> cutAtLineEnds(QByteArrayView converted, size_t count)
{
    std::vector<Part> parts;
    parts.reserve(count);
    QByteArrayView state = kAscii;
    QByteArrayView next = kAscii;
    qsizetype from = 0;
    for (qsizetype i = 0; i < converted.size() && parts.size() + 1 < count;) {
        const char x = converted[i];
        if (x == '\x1b') {
            const qsizetype length =
                std::max<qsizetype>(codec::convert::escapeLength(converted, i), 1);
            next = converted.sliced(i, length);
            i += length;
            continue;
        }
        if (x != '\n' && x != '\r') {
            ++i;
            continue;
        }
        i += (x == '\r' && i + 1 < converted.size() && converted[i + 1] == '\n') ? 2 : 1;
        parts.push_back({state, converted.sliced(from, i - from)});
        next = afterLineEnd(next);
        state = next;
        from = i;
    }
    parts.push_back({state, converted.sliced(from)});
    return parts;
}

} // namespace

JisKeptScan::Start JisKeptScan::scan(QByteArrayView piece, QStringView text,
                                     std::vector<textbuf::KeptBytes>& kept, Scratch& scratch) const
{
    Start start;
    std::vector<Segment> segments;
    // The piece with its own line ends, for the converter.
    QString& withEnds = scratch.withEnds;
    withEnds.resize(0);
    // Before the piece's first escape the set is the one before the piece, judged later;
    // a piece but the first starts with an escape.
    QByteArrayView state = kAscii;
    bool anyLooked = false;
    for (qsizetype b = 0, c = 0; b < piece.size() || segments.empty();) {
        Segment seg{b, b, c, c, state, false};
        bool ended = false;
        QString lineEnd;
        while (b < piece.size() && !ended) {
            const char x = piece[b];
            if (x == '\x1b') {
                const qsizetype length =
                    std::max<qsizetype>(codec::convert::escapeLength(piece, b), 1);
                state = piece.sliced(b, length);
                seg.looked = true;
                b += length;
            } else if (x == '\n' || x == '\r') {
                ++b;
                lineEnd = x == '\r' ? QStringLiteral("\r") : QStringLiteral("\n");
                if (x == '\r') {
                    // A CR and an LF with escapes between them are one line end, as the
                    // decoder reads them; the escapes are the line's to keep.
                    qsizetype k = b;
                    QByteArrayView set = state;
                    while (k < piece.size() && piece[k] == '\x1b') {
                        const qsizetype length =
                            std::max<qsizetype>(codec::convert::escapeLength(piece, k), 1);
                        set = piece.sliced(k, length);
                        k += length;
                    }
                    if (k < piece.size() && piece[k] == '\n') {
                        seg.looked = seg.looked || k > b;
                        state = set;
                        b = k + 1;
                        lineEnd = QStringLiteral("\r\n");
                    }
                }
                state = afterLineEnd(state);
                ended = true;
            } else {
                ++b;
            }
        }
        const qsizetype nl = ended ? text.indexOf(u'\n', c) : -1;
        c = nl >= 0 ? nl + 1 : text.size();
        seg.toByte = b;
        seg.toChar = c;
        seg.looked = seg.looked || seg.before != kAscii;
        anyLooked = anyLooked || seg.looked;
        withEnds += text.sliced(seg.fromChar, c - seg.fromChar - (nl >= 0 ? 1 : 0));
        if (nl >= 0)
            withEnds += lineEnd;
        // Escapes after the last line end hold no character of their own to be kept with:
        // they go with the line before them.
        if (seg.fromChar == seg.toChar && !segments.empty() && b == piece.size()) {
            segments.back().toByte = seg.toByte;
            segments.back().looked = true;
            anyLooked = true;
            continue;
        }
        segments.push_back(seg);
    }
    start.bytes = segments.front().toByte;
    start.chars = segments.front().toChar;
    start.endEscape = state.toByteArray();
    // Only a piece with escapes, or in another set than ASCII, is encoded again.
    if (!anyLooked)
        return start;
    QByteArray& converted = scratch.converted;
    converted.resize(0);
    if (!codec::convert::encodePiece(codec::Encoding::Iso2022Jp, withEnds, converted)) {
        start.converted.reset();
        return start;
    }
    const std::vector<Part> parts = cutAtLineEnds(converted, segments.size());
    if (parts.size() != segments.size()) {
        start.converted.reset();
        return start;
    }
    start.converted = parts.front().before.toByteArray() + parts.front().bytes.toByteArray();
    for (size_t k = 1; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        const QByteArrayView bytes = piece.sliced(seg.fromByte, seg.toByte - seg.fromByte);
        if (seg.looked && differs(bytes, parts[k].before, parts[k].bytes, seg.before))
            kept.push_back({seg.fromChar, qint32(seg.toChar - seg.fromChar),
                            seg.before.toByteArray() + bytes.toByteArray()});
    }
    return start;
}

void JisKeptScan::scanStart(QByteArrayView piece, QStringView text, const Start& start,
                            QByteArrayView before, std::vector<textbuf::KeptBytes>& kept) const
{
    (void)text;
    const QByteArrayView bytes = piece.first(start.bytes);
    if (before == kAscii && !bytes.contains('\x1b'))
        return;
    if (!start.converted || differs(bytes, {}, *start.converted, before))
        kept.insert(kept.begin(),
                    {0, qint32(start.chars), before.toByteArray() + bytes.toByteArray()});
}

void JisKeptScan::scanEnd(QByteArrayView piece, QStringView text, QByteArrayView before,
                          QByteArrayView end, std::vector<textbuf::KeptBytes>& kept) const
{
    codec::convert::JisWriter writer(m_format);
    QByteArray returned;
    writer.appendKept(end, returned);
    returned.clear();
    writer.finish(returned);
    const qsizetype fromByte = std::max(piece.lastIndexOf('\n'), piece.lastIndexOf('\r')) + 1;
    const qsizetype fromChar = text.lastIndexOf(u'\n') + 1;
    // Escapes after the last line end were kept by scan() with the line before them.
    if (returned.isEmpty() || fromByte >= piece.size() ||
        (!kept.empty() && kept.back().at == fromChar) || (fromChar > 0 && fromChar == text.size()))
        return;
    // The set before the segment: the last escape before it in the piece, if any, as the
    // line end before the segment leaves it.
    QByteArrayView state = before;
    for (qsizetype at = piece.first(fromByte).lastIndexOf('\x1b'); at >= 0; at = -1)
        state = piece.sliced(at, std::max<qsizetype>(codec::convert::escapeLength(piece, at), 1));
    if (fromByte > 0)
        state = afterLineEnd(state);
    kept.push_back({fromChar, qint32(text.size() - fromChar),
                    state.toByteArray() + piece.sliced(fromByte).toByteArray()});
}

} // namespace bufferload
