#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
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
    // Every character fits, but the bytes would be read back as UTF-8, as other text.
    bool readsAsUtf8 = false;
};

QString lineEndChars(LineEnd end);
QString encodingName(Encoding enc);

// Told how far a long decode is (0 to 100, or -1 for "still going?"); returning false
// stops it. May be called from a worker thread.
using Progress = std::function<bool(int percent)>;

// Picks the encoding (byte-order mark, then UTF-8 with non-ASCII, else code page 932),
// decodes and splits into lines. Fails, with a reason in Japanese, for bytes valid in none;
// a stop asked for by progress fails with no reason.
std::optional<Decoded> decode(const QByteArray& bytes, QString* reason = nullptr,
                              const Progress& progress = {});

// Encodes text whose line ends are already the file's characters. Fails, writing
// nothing, on the first character the encoding cannot hold, and for code page 932 bytes
// that decode would take for UTF-8 (duplicate codes written in their standard form can
// happen to make valid UTF-8).
std::optional<QByteArray> encode(const QString& text, Encoding enc, bool bom,
                                 Unencodable* failure = nullptr);

} // namespace codec
