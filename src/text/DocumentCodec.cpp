/*
 * Turns a file's bytes into text with '\n' between lines, together with the format needed to write
 * it back, and turns text into bytes again. decode() gives detection a callback that really
 * decodes, so the text of the first encoding that fits is already at hand if the choice falls on
 * it. encode() goes the other way and then runs detection over its own output, refusing bytes that
 * would open as something else. Pieces encoded one by one go through a PieceWriter in the order
 * start(), append() or appendKept(), finish(), and the caller runs the reopening check.
 */
#include "text/DocumentCodec.h"

#include "text/Converters.h"
#include "text/Detection.h"
#include "text/LineEnds.h"
#include "text/Parallel.h"
#include "text/SecondCodes.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace codec {
namespace {

constexpr int kDecoded = 95; // of the progress; noting the line ends takes the rest

// bytes in enc, with progress from fromPercent to toPercent. With ends, the text comes
// as lines separated by '\n', and ends gets each line's end; without, the bytes are only
// checked, and the text is empty.
std::optional<QString> tryDecode(Encoding enc, QByteArrayView bytes, const Progress& progress,
                                 int fromPercent, int toPercent, LineEndRecord* ends = nullptr)
{
    const bool utf16 = enc == Encoding::Utf16LE || enc == Encoding::Utf16BE;
    // UTF-16 code units are two bytes each, so an odd count is refused before any conversion.
    if (utf16 && bytes.size() % 2 != 0)
        return std::nullopt;
    // Scales the bytes done into the caller's range: from 0 to 95, 50 bytes of 100 give 47. With
    // no progress function the work goes on.
    const auto done = [&](qsizetype bytesDone) {
        const auto percent = fromPercent + (toPercent - fromPercent) * bytesDone / bytes.size();
        return !progress || progress(static_cast<int>(percent));
    };
    if (ends)
        return parallel::decodeLines(enc, bytes, *ends, done);
    // Success is the optional being set, not the text in it: a valid check gives an empty string,
    // a failed one nullopt.
    return parallel::valid(enc, bytes, done) ? std::optional<QString>(QString()) : std::nullopt;
}

bool isAsciiWithoutEscapes(QByteArrayView bytes)
{
    // ISO-2022-JP is all 7-bit bytes too, so ESC has to be ruled out before the bytes count as
    // plain ASCII.
    return !detect::hasNonAscii(bytes) && !bytes.contains('\x1b');
}

// Whether bytes just written in format would open again in it, or what is wrong. Plain
// ASCII reads the same in code page 932, EUC-JP and UTF-8.
} // namespace

std::optional<Unencodable> reopenFailure(QByteArrayView bytes, const Format& format)
{
    const Encoding enc = format.encoding;
    // A mark or the user's own choice settles the encoding, so there is nothing to guess.
    if (format.bom || format.named == enc)
        return std::nullopt;
    // The bytes were just written in enc, so enc counts as valid without decoding them again; the
    // other encodings are really checked, with no progress and no text kept.
    const std::optional<detect::Guess> reopened = detect::guess(bytes, [&](Encoding other) {
        return other == enc || tryDecode(other, bytes, {}, 0, 0).has_value();
    });
    // A file in EUC-JP holding only "abc" may be taken for code page 932, but its text is the
    // same, so that is no failure.
    if (reopened && !reopened->bom &&
        (reopened->encoding == enc ||
         (isAsciiWithoutEscapes(bytes) &&
          (reopened->encoding == Encoding::Cp932 || reopened->encoding == Encoding::EucJp ||
           reopened->encoding == Encoding::Utf8))))
        return std::nullopt;
    // No single character is to blame, so ch, line and column stay 0; readsAs stays unset when
    // detection finds no encoding at all.
    Unencodable other;
    other.reopensAsOther = true;
    if (reopened)
        other.readsAs = reopened->encoding;
    return other;
}

namespace {

// Keeps each line's end, the most frequent as the document's own.
void noteLineEnds(LineEndRecord ends, Decoded& out)
{
    // The most common end is read before ends is moved away, and both are in place before
    // dropUniformEnds(), which compares the one with the other.
    out.format.lineEnd = ends.mostCommon();
    out.ends = std::move(ends);
    out.dropUniformEnds();
}

// Whether text[i] ends a line, as Unencodable counts lines.
bool endsLine(QStringView text, qsizetype i)
{
    // In CR LF only the LF counts, so the pair is one end: "a\r\nb\rc" has ends at 2 and 4. A CR
    // as the last character counts.
    const QChar c = text.at(i);
    return c == u'\n' || c == QChar(0x2029) ||
           (c == u'\r' && !(i + 1 < text.size() && text.at(i + 1) == u'\n'));
}

Unencodable locateUnencodable(QStringView text, Encoding enc)
{
    Unencodable where;
    where.line = 1;
    where.column = 1;
    QByteArray scratch;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is tried, and counted in the column, as one character; a lone surrogate
        // goes alone and is reported by its code unit.
        const qsizetype len =
            (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        // truncate(0) empties the buffer but keeps its memory for the next character.
        scratch.truncate(0);
        if (!convert::encodePiece(enc, text.mid(i, len), scratch)) {
            where.ch = len == 2 ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
            return where;
        }
        if (endsLine(text, i)) {
            ++where.line;
            where.column = 1;
        } else {
            ++where.column;
        }
        // Steps over the second half of a pair; the loop adds the other 1.
        i += len - 1;
    }
    return where;
}

// Lets "EUC-JP", "euc_jp" and "eucjp" meet as "eucjp". Keys in encodingFromName() must be in this
// form, or no name can match them.
QString normalName(QStringView name)
{
    QString n = name.toString().toLower();
    n.remove(QLatin1Char('-'));
    n.remove(QLatin1Char('_'));
    return n;
}

} // namespace

QString readableInNone()
{
    QStringList names;
    // UTF-16 is named in the sentence itself, once for both byte orders. An encoding added to
    // detection has to be added here by hand.
    for (const Encoding enc :
         {Encoding::Cp932, Encoding::EucJp, Encoding::Iso2022Jp, Encoding::ShiftJis2004,
          Encoding::EucJis2004, Encoding::Iso2022Jp2004, Encoding::EucJpMs, Encoding::Utf8})
        names << encodingName(enc);
    return QStringLiteral("%1、UTF-16 のどれでも読めない文字が含まれています。")
        .arg(names.join(QStringLiteral("、")));
}

QString notReadableAs(Encoding enc)
{
    return QStringLiteral("%1 として読めない文字が含まれています。").arg(encodingName(enc));
}

QString badByteOrderMark(Encoding enc)
{
    // The one arg() call fills both places of %1.
    return QStringLiteral("%1 の印が付いていますが、正しい %1 ではありません。")
        .arg(encodingName(enc));
}

QString lineEndChars(LineEnd end)
{
    switch (end) {
    case LineEnd::CRLF:
        return QStringLiteral("\r\n");
    case LineEnd::LF:
        return QStringLiteral("\n");
    case LineEnd::CR:
        return QStringLiteral("\r");
    case LineEnd::PS:
        return QString(QChar(0x2029));
    }
    return {};
}

QString encodingName(Encoding enc)
{
    // With no default label, a compiler that checks switches can point out an enumerator left out
    // here. These names are for messages; encodingFromName() does not know the one for code page
    // 932.
    switch (enc) {
    case Encoding::Cp932:
        return QStringLiteral("シフトJIS (コードページ 932)");
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Encoding::EucJp:
        return QStringLiteral("EUC-JP");
    case Encoding::Iso2022Jp:
        return QStringLiteral("ISO-2022-JP (JIS)");
    case Encoding::ShiftJis2004:
        return QStringLiteral("Shift_JIS-2004");
    case Encoding::EucJis2004:
        return QStringLiteral("EUC-JIS-2004");
    case Encoding::Iso2022Jp2004:
        return QStringLiteral("ISO-2022-JP-2004");
    case Encoding::EucJpMs:
        return QStringLiteral("eucJP-ms");
    }
    return {};
}

std::optional<Encoding> encodingFromName(QStringView name)
{
    // Plain "Shift_JIS" means code page 932 here; the JIS X 0213 form needs its own name. "utf-16"
    // without a byte order matches nothing. The array size must equal the number of entries, as
    // spare ones would hold null names.
    static const std::array<std::pair<const char*, Encoding>, 19> kNames{{
        {"cp932", Encoding::Cp932},
        {"windows31j", Encoding::Cp932},
        {"ms932", Encoding::Cp932},
        {"shiftjis", Encoding::Cp932},
        {"sjis", Encoding::Cp932},
        {"eucjp", Encoding::EucJp},
        {"iso2022jp", Encoding::Iso2022Jp},
        {"jis", Encoding::Iso2022Jp},
        {"shiftjis2004", Encoding::ShiftJis2004},
        {"sjis2004", Encoding::ShiftJis2004},
        {"shiftjisx0213", Encoding::ShiftJis2004},
        {"eucjis2004", Encoding::EucJis2004},
        {"eucjisx0213", Encoding::EucJis2004},
        {"iso2022jp2004", Encoding::Iso2022Jp2004},
        {"iso2022jp3", Encoding::Iso2022Jp2004},
        {"eucjpms", Encoding::EucJpMs},
        {"utf8", Encoding::Utf8},
        {"utf16le", Encoding::Utf16LE},
        {"utf16be", Encoding::Utf16BE},
    }};
    const QString n = normalName(name);
    for (const auto& [known, enc] : kNames) {
        if (n == QLatin1String(known))
            return enc;
    }
    return std::nullopt;
}

QString encodingNames()
{
    // Written out by hand: each name must come out of normalName() as a key of the table above, as
    // "euc-jp-ms" does as "eucjpms".
    return QStringLiteral("cp932, euc-jp, iso-2022-jp, shift_jis-2004, euc-jis-2004, "
                          "iso-2022-jp-2004, euc-jp-ms, utf-8, utf-16le, utf-16be");
}

std::optional<Decoded> decode(const QByteArray& bytes, QString* reason, const Progress& progress,
                              std::optional<Encoding> forced)
{
    Decoded out;
    // -1 asks whether to go on without moving the progress shown.
    const auto stopped = [&] { return progress && !progress(-1); };
    const auto fail = [&](const QString& why) -> std::optional<Decoded> {
        // After a stop, reason is left untouched, which is how a caller tells a stop from
        // unreadable bytes.
        if (reason && !stopped())
            *reason = why;
        return std::nullopt;
    };
    // Every encoding tried is decoded, the first with progress. One text is held at a
    // time, that of the first encoding the bytes are valid in; in the others they are only
    // checked, and decoded again if one of those is taken.
    std::array<std::optional<QString>, kEncodings> texts;
    std::array<LineEndRecord, kEncodings> ends;
    bool progressGiven = false;
    // Later attempts drop their percentage, since it would send the progress back to the start;
    // they can still be stopped.
    const Progress stopOnly = [&](int) { return !stopped(); };
    const auto valid = [&](Encoding enc, QByteArrayView body) {
        // True until some attempt succeeds. A failed one leaves its slot empty, so the next is
        // kept in turn.
        const bool keep = std::none_of(texts.begin(), texts.end(),
                                       [](const std::optional<QString>& t) { return t; });
        std::optional<QString> text =
            tryDecode(enc, body, progressGiven ? stopOnly : progress, 0, kDecoded,
                      keep ? &ends[static_cast<size_t>(enc)] : nullptr);
        progressGiven = true;
        const bool ok = text.has_value();
        if (ok && keep)
            texts[static_cast<size_t>(enc)] = std::move(text);
        return ok;
    };
    const QByteArrayView all(bytes);
    if (forced) {
        out.format.encoding = *forced;
        out.format.named = *forced;
        // Bytes start with an empty sequence too, so without the second test an encoding that has
        // no mark would be noted as having one.
        out.format.bom =
            all.startsWith(detect::bomBytes(*forced)) && !detect::bomBytes(*forced).isEmpty();
        const QByteArrayView body =
            all.sliced(out.format.bom ? detect::bomBytes(*forced).size() : 0);
        if (!valid(*forced, body))
            return fail(notReadableAs(*forced));
    } else {
        const std::optional<detect::Guess> guess =
            detect::guess(all, [&](Encoding enc) { return valid(enc, all); });
        if (!guess)
            return fail(readableInNone());
        out.format.encoding = guess->encoding;
        out.format.bom = guess->bom;
        // A mark names the encoding without any decoding, so the rest is tried here, past the mark
        // to keep it out of the text. When that fails, no other encoding is tried.
        if (guess->bom &&
            !valid(guess->encoding, all.sliced(detect::bomBytes(guess->encoding).size())))
            return fail(badByteOrderMark(guess->encoding));
    }
    if (out.format.encoding == Encoding::Iso2022Jp)
        convert::readJisForm(all, out.format);
    // Both codes of a character decode to the same text, so the form used can only be learnt from
    // the bytes.
    out.format.secondForm = secondcodes::formOf(out.format.encoding, all);
    std::optional<QString>& taken = texts[static_cast<size_t>(out.format.encoding)];
    // Empty when the choice fell on an encoding that was only checked: if code page 932 fitted
    // first and EUC-JP won, the text held is the wrong one. It is freed before the second decode,
    // so that two texts are not in memory at once.
    if (!taken) {
        texts = {};
        const qsizetype bom = out.format.bom ? detect::bomBytes(out.format.encoding).size() : 0;
        taken = tryDecode(out.format.encoding, all.sliced(bom), stopOnly, 0, kDecoded,
                          &ends[static_cast<size_t>(out.format.encoding)]);
        if (!taken)
            return std::nullopt;
    }
    out.text = std::move(*taken);
    texts = {};
    noteLineEnds(std::move(ends[static_cast<size_t>(out.format.encoding)]), out);
    ends = {};
    // The last chance to stop: a false here throws away the finished text.
    if (progress && !progress(100))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> encode(const QString& text, const Format& format, Unencodable* failure)
{
    const Encoding enc = format.encoding;
    QByteArray bytes = format.bom ? detect::bomBytes(enc).toByteArray() : QByteArray();
    // Room for the most bytes a code unit takes but in rare cases; more comes as needed.
    bytes.reserve(bytes.size() + text.size() * (enc == Encoding::Utf8 ? 3 : 2) + 16);
    if (!parallel::encode(format, text, bytes)) {
        // The conversion only tells that it failed; the search for the character is done when
        // someone wants to know.
        if (failure)
            *failure = locateUnencodable(text, enc);
        return std::nullopt;
    }
    if (std::optional<Unencodable> other = reopenFailure(bytes, format)) {
        if (failure)
            *failure = *other;
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> encode(const QString& text, Encoding enc, bool bom, Unencodable* failure)
{
    // The other fields keep their defaults: standard escapes and second codes, and no named
    // encoding, so the reopening check applies.
    Format format;
    format.encoding = enc;
    format.bom = bom;
    return encode(text, format, failure);
}

// Adds no mark and does not check how the bytes would reopen: a piece alone may look like another
// encoding when the whole file does not.
std::optional<QByteArray> encodePiece(QStringView piece, Encoding enc, Unencodable* failure)
{
    QByteArray bytes;
    bytes.reserve(piece.size() * (enc == Encoding::Utf8 ? 3 : 2) + 16);
    if (!convert::encodePiece(enc, piece, bytes)) {
        if (failure)
            *failure = locateUnencodable(piece, enc);
        return std::nullopt;
    }
    return bytes;
}

bool mayCutBetween(Encoding enc, QChar before, QChar after)
{
    const std::array<QChar, 2> pair{before, after};
    // The cut is allowed only if textCut() leaves it at 1, between the two.
    return convert::textCut(enc, QStringView(pair.data(), 2), 1) == 1;
}

// Counts of pieces add up to that of the text only if no cut splits CR LF: "a\r" and "\nb" give 2,
// the whole gives 1.
qsizetype lineEnds(QStringView piece)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < piece.size(); ++i)
        n += endsLine(piece, i) ? 1 : 0;
    return n;
}

// Holds the writer that lives across all pieces of one file, as ISO-2022-JP escapes depend on what
// was written before.
struct PieceWriter::Jis {
    explicit Jis(const Format& format) : writer(format) {}
    convert::JisWriter writer;
};

PieceWriter::PieceWriter(const Format& format)
    : m_format(format),
      m_jis(format.encoding == Encoding::Iso2022Jp ? std::make_unique<Jis>(format) : nullptr)
{
}

// Defined here, where Jis is complete, because unique_ptr has to be able to delete it.
PieceWriter::~PieceWriter() = default;

QByteArray PieceWriter::start() const
{
    return m_format.bom ? detect::bomBytes(m_format.encoding).toByteArray() : QByteArray();
}

QByteArray PieceWriter::append(QByteArray piece)
{
    // The second codes are put in first, on the piece itself, so that the JIS writer gets the
    // final codes.
    secondcodes::writeIn(m_format.encoding, m_format.secondForm, piece);
    if (!m_jis)
        return piece;
    QByteArray out;
    m_jis->writer.append(piece, out);
    return out;
}

// Kept bytes are the file's own already, so they skip the second codes; the JIS writer must still
// see them to know the set in force afterwards.
QByteArray PieceWriter::appendKept(QByteArrayView kept)
{
    if (!m_jis)
        return kept.toByteArray();
    QByteArray out;
    m_jis->writer.appendKept(kept, out);
    return out;
}

QByteArray PieceWriter::finish(bool returns)
{
    QByteArray out;
    if (m_jis)
        m_jis->writer.finish(out, returns);
    return out;
}

} // namespace codec
