#include "text/DocumentCodec.h"

#include "text/LineEnds.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace codec {
namespace {

constexpr const char* kCp932Name = "windows-31j";

QStringDecoder makeDecoder(Encoding enc)
{
    // The byte-order mark is handled here; one inside the text (or at the start of a
    // chunk) is a character like any other.
    // The byte-order mark is handled here; one inside the text (or at the start of a
    // chunk) is a character like any other.
    constexpr auto flags =
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    switch (enc) {
    case Encoding::Cp932:
        return QStringDecoder(kCp932Name, flags);
    case Encoding::Utf8:
        return QStringDecoder(QStringConverter::Utf8, flags);
    case Encoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, flags);
    case Encoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, flags);
    }
    return {};
}

QStringEncoder makeEncoder(Encoding enc)
{
    switch (enc) {
    case Encoding::Cp932:
        return QStringEncoder(kCp932Name, QStringConverter::Flag::Stateless);
    case Encoding::Utf8:
        return QStringEncoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    case Encoding::Utf16LE:
        return QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    case Encoding::Utf16BE:
        return QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
    }
    return {};
}

QByteArray bomBytes(Encoding enc)
{
    switch (enc) {
    case Encoding::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case Encoding::Utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case Encoding::Utf16BE:
        return QByteArray("\xFE\xFF", 2);
    case Encoding::Cp932:
        break;
    }
    return {};
}

bool hasNonAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

constexpr qsizetype kChunk = 4 << 20;

// Where a chunk may end so that no character is cut in two. In code page 932 and UTF-8 a
// byte below 0x40 is never part of a multi-byte character; in UTF-16 the cut must fall
// between code units and not after a high surrogate.
qsizetype chunkEnd(Encoding enc, QByteArrayView bytes, qsizetype from)
{
    qsizetype at = std::min(from + kChunk, bytes.size());
    if (enc == Encoding::Utf16LE || enc == Encoding::Utf16BE) {
        at -= at % 2;
        const int hi = enc == Encoding::Utf16LE ? 1 : 0;
        if (at < bytes.size() && at >= 2 &&
            (static_cast<unsigned char>(bytes[at - 2 + hi]) & 0xFC) == 0xD8)
            at -= 2;
        return at > from ? at : bytes.size();
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at - 1]) >= 0x40)
        ++at;
    return at;
}

// Decodes in chunks, straight into one buffer, so that a wrong guess stops at its first
// bad chunk and a long decode can report progress and be stopped.
std::optional<QString> tryDecode(Encoding enc, QByteArrayView bytes, const Progress& progress,
                                 int fromPercent, int toPercent)
{
    QStringDecoder probe = makeDecoder(enc);
    if (!probe.isValid())
        return std::nullopt;
    const bool utf16 = enc == Encoding::Utf16LE || enc == Encoding::Utf16BE;
    if (utf16 && bytes.size() % 2 != 0)
        return std::nullopt;
    QString text;
    text.resize(probe.requiredSpace(bytes.size()));
    QChar* const begin = text.data();
    QChar* out = begin;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype next = chunkEnd(enc, bytes, at);
        QStringDecoder decoder = makeDecoder(enc);
        out = decoder.appendToBuffer(out, bytes.sliced(at, next - at));
        if (decoder.hasError())
            return std::nullopt;
        at = next;
        const auto percent = fromPercent + (toPercent - fromPercent) * at / bytes.size();
        if (progress && !progress(static_cast<int>(percent)))
            return std::nullopt;
    }
    text.truncate(out - begin);
    return text;
}

// Turns every line end into '\n', in place, and records each line's end.
void splitLines(QString& text, Decoded& out)
{
    const std::vector<LineEnd> ends = toLineFeeds(text);
    std::array<qsizetype, 4> counts{};
    for (const LineEnd le : ends)
        ++counts[static_cast<size_t>(le)];

    // The most frequent end is the document's own; ties go to CRLF, then LF, CR.
    LineEnd common = LineEnd::CRLF;
    for (size_t i = 1; i < counts.size(); ++i) {
        if (counts[i] > counts[static_cast<size_t>(common)])
            common = static_cast<LineEnd>(i);
    }
    out.format.lineEnd = common;
    for (size_t i = 0; i < ends.size(); ++i) {
        if (ends[i] != common)
            out.exceptions.emplace_back(static_cast<qsizetype>(i), ends[i]);
    }
}

Unencodable locateUnencodable(const QString& text, Encoding enc)
{
    Unencodable where;
    where.line = 1;
    where.column = 1;
    QStringEncoder probe = makeEncoder(enc);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const qsizetype len =
            (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        probe.resetState();
        const QByteArray bytes = probe.encode(QStringView(text).mid(i, len));
        if (probe.hasError()) {
            where.ch = len == 2 ? QChar::surrogateToUcs4(c, text.at(i + 1)) : c.unicode();
            return where;
        }
        if (c == u'\n' || c == QChar(0x2029) ||
            (c == u'\r' && !(i + 1 < text.size() && text.at(i + 1) == u'\n'))) {
            ++where.line;
            where.column = 1;
        } else {
            ++where.column;
        }
        i += len - 1;
    }
    return where;
}

} // namespace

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
    switch (enc) {
    case Encoding::Cp932:
        return QStringLiteral("シフトJIS (コードページ 932)");
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    }
    return {};
}

std::optional<Decoded> decode(const QByteArray& bytes, QString* reason, const Progress& progress)
{
    constexpr int kDecoded = 90; // the line split takes the rest
    Decoded out;
    std::optional<QString> raw;
    const auto stopped = [&] { return progress && !progress(-1); };
    for (const Encoding enc : {Encoding::Utf8, Encoding::Utf16LE, Encoding::Utf16BE}) {
        const QByteArray bom = bomBytes(enc);
        if (bytes.startsWith(bom)) {
            out.format.encoding = enc;
            out.format.bom = true;
            raw = tryDecode(enc, QByteArrayView(bytes).sliced(bom.size()), progress, 0, kDecoded);
            if (!raw) {
                if (reason && !stopped())
                    *reason = QStringLiteral("%1 の印が付いていますが、正しい %1 ではありません。")
                                  .arg(encodingName(enc));
                return std::nullopt;
            }
            break;
        }
    }
    if (!out.format.bom) {
        if (hasNonAscii(bytes) && (raw = tryDecode(Encoding::Utf8, bytes, progress, 0, kDecoded))) {
            out.format.encoding = Encoding::Utf8;
        } else if (stopped()) {
            return std::nullopt;
        } else if ((raw = tryDecode(Encoding::Cp932, bytes, progress, 0, kDecoded))) {
            out.format.encoding = Encoding::Cp932;
        } else {
            if (reason && !stopped())
                *reason = QStringLiteral("シフトJIS でも UTF-8 でも読めない文字が含まれています。");
            return std::nullopt;
        }
    }
    out.text = std::move(*raw);
    raw.reset();
    splitLines(out.text, out);
    if (progress && !progress(100))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> encode(const QString& text, Encoding enc, bool bom, Unencodable* failure)
{
    QStringEncoder encoder = makeEncoder(enc);
    QByteArray bytes = bom ? bomBytes(enc) : QByteArray();
    bytes += encoder.encode(text);
    if (!encoder.isValid() || encoder.hasError()) {
        if (failure)
            *failure = locateUnencodable(text, enc);
        return std::nullopt;
    }
    if (enc == Encoding::Cp932 && !bom && hasNonAscii(bytes) &&
        tryDecode(Encoding::Utf8, bytes, {}, 0, 0)) {
        if (failure)
            *failure = Unencodable{0, 0, 0, true};
        return std::nullopt;
    }
    return bytes;
}

} // namespace codec
