// libFuzzer targets for the file round trip: arbitrary bytes in; when they decode,
// writing the document back must give the bytes read, character for character (see
// SameCodes.h for where a character may come back in another code), and so the same
// text and the same line ends.
//
// fuzz_codec:    codec::decode, then codec::encode in the same format, for the bytes read
//                as found and read in each encoding named (as --encoding names it); and
//                the bytes decoded (the text encoded) in pieces of every size, which must
//                give what one piece gives, or be refused as one piece refuses them.
// fuzz_richtext: the bytes as a file, RichTextBox::LoadFile, then SaveFile to another file.
// fuzz_richtext_grouped: the same with 4,200 short lines appended in the file's own
//                encoding and line end, so that files from a few bytes up hold many
//                lines.
// fuzz_richtext_joined: the same with a line of 20,000 characters appended, so that the
//                document holds a line longer than the view lays out in one piece.
//
// A file LoadFile refuses is fine. A broken promise is described on stderr and aborts,
// so libFuzzer keeps the input. With MOSSLINE_FUZZ_FINDINGS=dir the run goes on instead:
// the first input of each kind of failure (what broke, in which encoding) is written to
// dir with its description.

#include "SameCodes.h"
#include "text/Detection.h"
#include "text/DocumentCodec.h"
#include "text/LineEnds.h"
#include "text/Parallel.h"

#include <QDir>
#include <QFile>

#ifdef MOSSLINE_FUZZ_RICHTEXT
#include "document/RichTextBox.h"

#include <QApplication>
#include <QTemporaryDir>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#ifndef MOSSLINE_FUZZ_PAD_LINES
#define MOSSLINE_FUZZ_PAD_LINES 0
#endif
#ifndef MOSSLINE_FUZZ_LONG_LINE
#define MOSSLINE_FUZZ_LONG_LINE 0
#endif

namespace {

using codec::LineEnd;

// Every line's end, in order.
std::vector<LineEnd> lineEnds(const codec::Decoded& doc)
{
    std::vector<LineEnd> ends;
    qsizetype line = 0;
    for (const QChar c : doc.text) {
        if (c == u'\n')
            ends.push_back(doc.endOf(line++));
    }
    return ends;
}

bool isAscii(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// How the bytes being checked were read: in the encoding named, or as found. Findings
// of the two ways are kept apart.
bool g_named = false;

QByteArray encodingTag(const std::optional<codec::Decoded>& doc)
{
    if (!doc)
        return "undecodable";
    const QByteArray named = g_named ? "-named" : "";
    switch (doc->format.encoding) {
    case codec::Encoding::Cp932:
        return "cp932" + named;
    case codec::Encoding::Utf8:
        return (doc->format.bom ? "utf8-bom" : "utf8") + named;
    case codec::Encoding::Utf16LE:
        return (doc->format.bom ? "utf16le-bom" : "utf16le") + named;
    case codec::Encoding::Utf16BE:
        return (doc->format.bom ? "utf16be-bom" : "utf16be") + named;
    case codec::Encoding::EucJp:
        return "eucjp" + named;
    case codec::Encoding::Iso2022Jp:
        return "iso2022jp" + named;
    case codec::Encoding::ShiftJis2004:
        return "sjis2004" + named;
    case codec::Encoding::EucJis2004:
        return "eucjis2004" + named;
    case codec::Encoding::Iso2022Jp2004:
        return "iso2022jp2004" + named;
    case codec::Encoding::EucJpMs:
        return "eucjpms" + named;
    }
    return "?";
}

QByteArray hex(const QByteArray& bytes, qsizetype max = 64)
{
    QByteArray h = bytes.left(max).toHex(' ');
    if (bytes.size() > max)
        h += " ...";
    return h;
}

QByteArray codepoints(const QString& text, qsizetype max = 48)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size() && i < max; ++i)
        out += QByteArray::number(text.at(i).unicode(), 16).rightJustified(4, '0') + ' ';
    if (text.size() > max)
        out += "...";
    return out;
}

struct Failure {
    const char* what;
    const QByteArray& input;
    const std::optional<codec::Decoded>& first;
    QByteArray output;
    QString after;
};

void fail(const Failure& f)
{
    const QString before = f.first ? f.first->text : QString();
    const QByteArray text =
        QByteArray("round trip broken: ") + f.what + " (" + encodingTag(f.first) + ")\n" +
        "  input  (" + QByteArray::number(f.input.size()) + " bytes): " + hex(f.input) + "\n" +
        "  output (" + QByteArray::number(f.output.size()) + " bytes): " + hex(f.output) + "\n" +
        "  text before: " + codepoints(before) + "\n" + "  text after:  " + codepoints(f.after) +
        "\n";
    const QString dir = qEnvironmentVariable("MOSSLINE_FUZZ_FINDINGS");
    if (dir.isEmpty()) {
        std::fprintf(stderr, "\n*** %s", text.constData());
        std::abort();
    }
    // One file per kind of failure; the first process to find a kind keeps it.
    QString name = QString::fromLatin1(f.what).replace(QLatin1Char(' '), QLatin1Char('-')) +
                   QLatin1Char('-') + QLatin1String(encodingTag(f.first));
    name.remove(QLatin1Char('('));
    name.remove(QLatin1Char(')'));
    QDir().mkpath(dir);
    QFile bin(dir + QLatin1Char('/') + name + QStringLiteral(".bin"));
    if (!bin.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    bin.write(f.input);
    QFile txt(dir + QLatin1Char('/') + name + QStringLiteral(".txt"));
    if (txt.open(QIODevice::WriteOnly))
        txt.write(text);
    std::fprintf(stderr, "\n*** new finding, kept in %s:\n%s", qPrintable(bin.fileName()),
                 text.constData());
}

// What every target checks once the first decode succeeded and `written` is what the
// program wrote back; read again as the input was read (named, or as found).
void checkWrittenBack(const QByteArray& input, const std::optional<codec::Decoded>& first,
                      const QByteArray& written, std::optional<codec::Encoding> named)
{
    const std::optional<codec::Decoded> again = codec::decode(written, nullptr, {}, named);
    if (!again)
        return fail({"the written bytes do not decode", input, first, written, {}});
    if (again->text != first->text)
        return fail(
            {"the written bytes decode to another text", input, first, written, again->text});
    if (lineEnds(*again) != lineEnds(*first))
        return fail(
            {"the written bytes decode to other line ends", input, first, written, again->text});
    // Plain ASCII reads the same in every encoding but UTF-16: an ISO-2022-JP file whose
    // escapes change nothing is written without them, and opens as code page 932.
    const bool utf16 = first->format.encoding == codec::Encoding::Utf16LE ||
                       first->format.encoding == codec::Encoding::Utf16BE;
    const bool plain =
        !first->format.bom && !utf16 && isAscii(written) && !written.contains('\x1b');
    if (!plain && (again->format.encoding != first->format.encoding ||
                   again->format.bom != first->format.bom))
        return fail(
            {"the written bytes read as another encoding", input, first, written, again->text});
    if (!samecodes::same(first->format.encoding, input, written))
        return fail(
            {"the written bytes are not the codes read", input, first, written, again->text});
}

#ifndef MOSSLINE_FUZZ_RICHTEXT

// Pieces of every size, up to this many bytes or characters.
constexpr qsizetype kLargestPiece = 2048;

// Cut at every place a piece may end, the bytes decode to the text of one decode, and
// that text encodes to the bytes of one encode.
void checkPieces(const QByteArray& input, const std::optional<codec::Decoded>& first)
{
    const codec::Decoded& doc = *first;
    const codec::Encoding enc = doc.format.encoding;
    const qsizetype bom = doc.format.bom ? (enc == codec::Encoding::Utf8 ? 3 : 2) : 0;
    const QByteArrayView body = QByteArrayView(input).sliced(bom);
    const std::optional<QString> whole = codec::parallel::decode(enc, body, {}, body.size() + 1);
    if (!whole)
        return fail({"the bytes do not decode in one piece", input, first, {}, {}});
    QString lines = *whole;
    const codec::LineEndRecord ends = codec::toLineFeeds(lines);
    for (qsizetype piece = 1; piece < std::min(body.size(), kLargestPiece); ++piece) {
        const std::optional<QString> cut = codec::parallel::decode(enc, body, {}, piece);
        if (!cut || *cut != *whole)
            return fail({"the bytes decode otherwise in pieces",
                         input,
                         first,
                         {},
                         cut.value_or(QString())});
        codec::LineEndRecord cutEnds;
        const std::optional<QString> cutLines =
            codec::parallel::decodeLines(enc, body, cutEnds, {}, piece);
        if (!cutLines || *cutLines != lines || cutEnds != ends)
            return fail({"the bytes split into other lines in pieces",
                         input,
                         first,
                         {},
                         cutLines.value_or(QString())});
    }
    QByteArray one;
    if (!codec::parallel::encode(doc.format, *whole, one, whole->size() + 1))
        return;
    for (qsizetype piece = 1; piece < std::min(whole->size(), kLargestPiece); ++piece) {
        QByteArray cut;
        if (!codec::parallel::encode(doc.format, *whole, cut, piece) || cut != one)
            return fail({"the text encodes otherwise in pieces", input, first, cut, {}});
    }
}

// Bytes one piece refuses in enc are refused cut into pieces too; small pieces make the
// most cuts.
void checkRefusedInPieces(const QByteArray& input, codec::Encoding enc)
{
    QByteArrayView body(input);
    const QByteArrayView bom = codec::detect::bomBytes(enc);
    if (!bom.isEmpty() && body.startsWith(bom))
        body = body.sliced(bom.size());
    // UTF-16 of an odd length is refused before it is decoded.
    if (codec::parallel::decode(enc, body, {}, body.size() + 1))
        return;
    codec::Decoded named;
    named.format.encoding = enc;
    for (const qsizetype piece : {1, 2, 3, 5, 8, 13}) {
        if (piece < body.size() && codec::parallel::valid(enc, body, {}, piece))
            return fail({"the bytes decode in pieces but not in one", input, named, {}, {}});
    }
}

#endif

#ifdef MOSSLINE_FUZZ_RICHTEXT

struct Surface {
    QTemporaryDir dir;
    QString in, out;
    RichTextBox* box = nullptr;
};
Surface* g_surface = nullptr;

// The file the target writes: the input, and for the grouped variant many lines after
// it, for the joined variant one long line.
QByteArray fileBytes(const QByteArray& input)
{
    if constexpr (MOSSLINE_FUZZ_PAD_LINES > 0 || MOSSLINE_FUZZ_LONG_LINE > 0) {
        const std::optional<codec::Decoded> doc = codec::decode(input);
        if (!doc)
            return input;
        const QString line = QStringLiteral("x") + codec::lineEndChars(doc->format.lineEnd);
        const QString pad = MOSSLINE_FUZZ_PAD_LINES > 0
                                ? line.repeated(MOSSLINE_FUZZ_PAD_LINES)
                                : QStringLiteral("y").repeated(MOSSLINE_FUZZ_LONG_LINE);
        const std::optional<QByteArray> bytes = codec::encode(pad, doc->format.encoding, false);
        return bytes ? input + *bytes : input;
    }
    return input;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void roundTrip(const QByteArray& input)
{
    Surface& s = *g_surface;
    {
        QFile f(s.in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size())
            std::abort();
    }
    QFile::remove(s.out);
    const std::optional<codec::Decoded> first = codec::decode(input);
    const FileResult loaded = s.box->LoadFile(s.in);
    // Refusing a file is allowed (it leaves the document as it was); accepting one the
    // codec cannot read is not.
    if (!loaded.ok())
        return;
    if (!first)
        return fail({"LoadFile accepts bytes the codec rejects", input, first, {}, {}});
    if (s.box->Text() != first->text)
        return fail(
            {"Text after LoadFile is not the decoded text", input, first, {}, s.box->Text()});
    const FileResult saved = s.box->SaveFile(s.out);
    if (!saved.ok() && saved.failure.reopensAsOther)
        return;
    if (!saved.ok())
        return fail({"SaveFile fails after LoadFile succeeded", input, first, {}, {}});
    checkWrittenBack(input, first, readFile(s.out), std::nullopt);
}

#else

// The text as the file holds it: every '\n' replaced by that line's own end.
QString fileText(const codec::Decoded& doc)
{
    const std::vector<LineEnd> ends = lineEnds(doc);
    QString text;
    size_t line = 0;
    for (const QChar c : doc.text)
        text += c == u'\n' ? codec::lineEndChars(ends[line++]) : QString(c);
    return text;
}

// piecesDone: the encodings the input was already checked in pieces in, which reading it
// again the same way would only repeat.
void roundTrip(const QByteArray& input, std::optional<codec::Encoding> named,
               std::array<bool, codec::kEncodings>& piecesDone)
{
    g_named = named.has_value();
    const std::optional<codec::Decoded> first = codec::decode(input, nullptr, {}, named);
    if (!first) {
        if (named)
            checkRefusedInPieces(input, *named);
        return;
    }
    const codec::Format& format = first->format;
    const QString text = fileText(*first);
    // The bytes of the text, before encode() checks how they would open again.
    QByteArray converted =
        format.bom ? codec::detect::bomBytes(format.encoding).toByteArray() : QByteArray();
    if (!codec::parallel::encode(format, text, converted))
        return fail({"encode fails on text that was decoded", input, first, {}, {}});
    if (!samecodes::same(format.encoding, input, converted))
        return fail(
            {"the text encodes to other codes than were read", input, first, converted, {}});
    codec::Unencodable why;
    const std::optional<QByteArray> written = codec::encode(text, format, &why);
    // Refusing bytes that would open as other text keeps the file as it was: allowed when
    // they are not the bytes read (a second code written as the converter writes it), or
    // when the encoding was named and the bytes are found to be in another.
    if (!written && why.reopensAsOther && (named || converted != input))
        return;
    if (!written)
        return fail({"encode fails on text that was decoded", input, first, converted, {}});
    if (*written != converted)
        return fail({"encode gives other bytes than the text's", input, first, *written, {}});
    checkWrittenBack(input, first, *written, named);
    if (!std::exchange(piecesDone[static_cast<size_t>(format.encoding)], true))
        checkPieces(input, first);
}

#endif

} // namespace

#ifdef MOSSLINE_FUZZ_RICHTEXT
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MOSSLINE_CD_DEVICE", "/nonexistent-cd");
    static QApplication app(*argc, *argv);
    g_surface = new Surface;
    g_surface->in = g_surface->dir.filePath(QStringLiteral("in.txt"));
    g_surface->out = g_surface->dir.filePath(QStringLiteral("out.txt"));
    g_surface->box = new RichTextBox(nullptr);
    return 0;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
#ifdef MOSSLINE_FUZZ_RICHTEXT
    input = fileBytes(input);
    roundTrip(input);
#else
    std::array<bool, codec::kEncodings> piecesDone{};
    roundTrip(input, std::nullopt, piecesDone);
    for (int named = 0; named < codec::kEncodings; ++named)
        roundTrip(input, static_cast<codec::Encoding>(named), piecesDone);
#endif
    return 0;
}
