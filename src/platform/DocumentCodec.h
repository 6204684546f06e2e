#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Bytes of a document file <-> text, keeping what the file was made of:
// its encoding, its byte-order mark and the line end of every line.
namespace codec {

enum class Encoding { Cp932, Utf8, Utf16LE, Utf16BE };

// PS is U+2029 used as a line end; it can only occur in Unicode files.
enum class LineEnd : unsigned char { CRLF = 0, LF = 1, CR = 2, PS = 3 };

struct Format {
    Encoding encoding = Encoding::Cp932;
    bool bom = false;
    LineEnd lineEnd = LineEnd::CRLF; // the document's own line end, given to new lines
};

struct Decoded {
    QString text; // lines separated by '\n'
    Format format;
    // Lines (0-based) whose end differs from format.lineEnd, in ascending order.
    std::vector<std::pair<qsizetype, LineEnd>> exceptions;
};

struct Unencodable {
    char32_t ch = 0;
    qsizetype line = 0;   // 1-based
    qsizetype column = 0; // 1-based, in characters
};

QString lineEndChars(LineEnd end);
QString encodingName(Encoding enc);

// Picks the encoding (byte-order mark, then UTF-8 with non-ASCII, else code page 932),
// decodes and splits into lines. Fails, with a reason in Japanese, for bytes valid in none.
std::optional<Decoded> decode(const QByteArray& bytes, QString* reason = nullptr);

// Encodes text whose line ends are already the file's characters. Fails, writing
// nothing, on the first character the encoding cannot hold.
std::optional<QByteArray> encode(const QString& text, Encoding enc, bool bom,
                                 Unencodable* failure = nullptr);

} // namespace codec
