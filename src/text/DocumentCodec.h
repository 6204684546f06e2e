#pragma once

#include "text/LineEndRecord.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Bytes of a document file <-> text, keeping what the file was made of:
// its encoding, its byte-order mark and the line end of every line.
namespace codec {

// The last four through the C library's iconv (IconvConverter.h): JIS X 0213 in its
// three forms, and eucJP-ms.
enum class Encoding {
    Cp932,
    Utf8,
    Utf16LE,
    Utf16BE,
    EucJp,
    Iso2022Jp,
    ShiftJis2004,
    EucJis2004,
    Iso2022Jp2004,
    EucJpMs
};
constexpr int kEncodings = static_cast<int>(Encoding::EucJpMs) + 1;

// Which of the two codes of a character that has two (SecondCodes.h) a file writes:
// the converter's, or that of the NEC-selected IBM extensions, the IBM extensions (code
// page 932) or JIS X 0212 (EUC-JP).
enum class SecondForm { Standard, NecSelectedIbm, Ibm, Jis0212 };

struct Format {
    Encoding encoding = Encoding::Cp932;
    bool bom = false;
    LineEnd lineEnd = LineEnd::CRLF; // the document's own line end, given to new lines
    // How an ISO-2022-JP file writes its escapes: kanji after ESC $ @ (as JIS C 6226-1978
    // files do) rather than ESC $ B, and back from kanji to JIS X 0201 Roman (ESC ( J)
    // rather than ASCII (ESC ( B).
    bool oldJisKanji = false;
    bool jisRomanReturn = false;
    // The encoding the user named when the file was opened (over the one its bytes
    // suggest). Saved in it, the bytes are written as they are even where they would open
    // as another encoding next time: the user knows what the file is in.
    std::optional<Encoding> named;
    // The form of the first character in the file written in its second code; what is
    // typed is written in that form too.
    SecondForm secondForm = SecondForm::Standard;
};

struct Decoded {
    QString text; // lines separated by '\n'
    Format format;
    // The end of each line (0-based), when any differs from format.lineEnd; empty when
    // every line ends in it.
    LineEndRecord ends;

    LineEnd endOf(qsizetype line) const { return ends.isEmpty() ? format.lineEnd : ends.at(line); }
    // How many lines end otherwise than in format.lineEnd.
    qsizetype otherEnds() const { return ends.size() - ends.count(format.lineEnd); }
    // Keeps ends only if a line ends otherwise than in format.lineEnd.
    void dropUniformEnds()
    {
        if (otherEnds() == 0)
            ends = LineEndRecord();
    }
};

struct Unencodable {
    char32_t ch = 0;
    qsizetype line = 0;   // 1-based
    qsizetype column = 0; // 1-based, in characters
    // Every character fits, but the bytes would not open again as this text: they would
    // be taken for readsAs (when it is set), or read in no encoding.
    bool reopensAsOther = false;
    std::optional<Encoding> readsAs;
};

QString lineEndChars(LineEnd end);
QString encodingName(Encoding enc);
// The encoding a name given by the user stands for ("cp932", "euc-jp", "iso-2022-jp",
// "shift_jis-2004", "euc-jis-2004", "iso-2022-jp-2004", "euc-jp-ms", "utf-8", "utf-16le",
// "utf-16be" and their usual aliases, in any case).
std::optional<Encoding> encodingFromName(QStringView name);
// The names encodingFromName() knows first, for help texts.
QString encodingNames();

// Told how far a long decode is (0 to 100, or -1 for "still going?"); returning false
// stops it. May be called from a worker thread.
using Progress = std::function<bool(int percent)>;

// Picks the encoding (see Detection.h), or takes the one given, decodes and splits into
// lines. Fails, with a reason in Japanese, for bytes valid in none; a stop asked for by
// progress fails with no reason.
std::optional<Decoded> decode(const QByteArray& bytes, QString* reason = nullptr,
                              const Progress& progress = {},
                              std::optional<Encoding> forced = std::nullopt);

// Why bytes do not decode: in none of the encodings detection tries, in the one the
// user named, or in the one their byte-order mark names.
QString readableInNone();
QString notReadableAs(Encoding enc);
QString badByteOrderMark(Encoding enc);

// Encodes text whose line ends are already the file's characters. Fails, writing
// nothing, on the first character the encoding cannot hold, and for bytes that decode
// would take for another encoding, as other text (duplicate codes written in their
// standard form can happen to make valid UTF-8, say).
std::optional<QByteArray> encode(const QString& text, const Format& format,
                                 Unencodable* failure = nullptr);
std::optional<QByteArray> encode(const QString& text, Encoding enc, bool bom,
                                 Unencodable* failure = nullptr);

// Saving in pieces, with the bytes encode() gives for the whole text: each piece, cut
// after a line end (or anywhere no character spans), is encoded on its own, on any
// thread; a PieceWriter puts them together in order; the bytes are then checked as
// encode() checks them, by reopenFailure().
//
// The bytes of one piece, in the converter's own form; nothing, with failure's line and
// column counted within the piece, when a character cannot be written.
std::optional<QByteArray> encodePiece(QStringView piece, Encoding enc,
                                      Unencodable* failure = nullptr);
// Whether a piece for encodePiece() may end after `before` with `after` next: not inside
// a surrogate pair, nor where the encoding writes the two with one code (a JIS X 0213
// kana and its semi-voiced mark) or in one shift state (ISO-2022-JP-2004, whose pieces
// end after a line feed).
bool mayCutBetween(Encoding enc, QChar before, QChar after);
// How many line ends piece holds, as Unencodable counts lines.
qsizetype lineEnds(QStringView piece);

// The file's bytes from encoded pieces, in order: the byte-order mark first, then each
// piece in the file's own form, then what ends the file.
class PieceWriter {
public:
    explicit PieceWriter(const Format& format);
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    QByteArray start() const;
    // The bytes piece (from encodePiece()) stands for in the file.
    QByteArray append(QByteArray piece);
    // The bytes of a run of characters the file had bytes of its own for (kept at open):
    // those bytes; in ISO-2022-JP kept starts with the escape of the set the file was in
    // before them (JisWriter::appendKept).
    QByteArray appendKept(QByteArrayView kept);
    // The end of the file: a return from kanji, unless returns is false (the file's own
    // bytes end it).
    QByteArray finish(bool returns = true);

private:
    struct Jis;
    Format m_format;
    std::unique_ptr<Jis> m_jis;
};

// Why bytes just written in format would not open again as the same text, if they would
// not (encode()'s last check). Never for bytes in the encoding the user named.
std::optional<Unencodable> reopenFailure(QByteArrayView bytes, const Format& format);

} // namespace codec
