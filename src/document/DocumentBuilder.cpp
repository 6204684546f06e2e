#include "document/DocumentBuilder.h"

#include "document/DocumentModel.h"
#include "text/FileAccess.h"
#include "text/Parallel.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <vector>

namespace builder {
namespace {

constexpr qint64 kFreeAsideFrom = qint64(64) << 20;

// What a filled document costs besides its text (two bytes a character): each block
// (one a line, or one for many lines packed together, or a piece of a long line), and
// where lines packed together end unlike the document's own, the block's table (a format
// of its own, and two bits a line).
constexpr qint64 kBytesPerBlock = 512;
constexpr qint64 kBytesPerTable = 128;
// While a file is decoded: its text, and two bits for the end of each line (kept until
// the document is filled if any line ends unlike the document's own).
constexpr qint64 kBytesPerDecodedChar = 2;
constexpr qint64 kDecodedLinesPerByte = 4;

// What filling a document of this many characters and lines builds.
qint64 documentBytes(qint64 chars, qint64 lines, qint64 otherEnds)
{
    const qint64 blocks =
        lines < DocumentModel::kGroupFromLines
            ? lines + chars / DocumentModel::kChunk + 1
            : lines / DocumentModel::kLinesPerBlock + chars / DocumentModel::kBlockChars + 1;
    const qint64 tables =
        otherEnds > 0 ? lines / 4 + std::min(otherEnds, blocks) * kBytesPerTable : 0;
    return chars * 2 + blocks * kBytesPerBlock + tables;
}

FileResult cancelled()
{
    return FileResult::error(FileResult::Kind::Cancelled,
                             QStringLiteral("読み込みを中止しました。"));
}

FileResult fits(qint64 fileSize, qint64 needed)
{
    if (fileSize > fileaccess::kLargestFile)
        return fileaccess::tooLarge(fileSize);
    return fileaccess::fitsInMemory(fileSize, needed);
}

} // namespace

FileResult checkFits(qint64 fileSize)
{
    // At least the bytes, and the text they decode to at two bytes a character.
    return fits(fileSize, fileSize * 3);
}

LineEnds countLineEnds(QByteArrayView bytes)
{
    // In UTF-16 the LF of a CRLF is two bytes after its CR.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const qsizetype pair = utf16 ? 2 : 1;
    const int pieces = std::max(
        1, int(std::min<qsizetype>(codec::parallel::threads(), bytes.size() / (1 << 20) + 1)));
    std::vector<LineEnds> counts(static_cast<size_t>(pieces));
    codec::parallel::forEach(pieces, [&](int i) {
        const qsizetype from = bytes.size() * i / pieces;
        const qsizetype to = bytes.size() * (i + 1) / pieces;
        const char* const data = bytes.data();
        LineEnds& c = counts[size_t(i)];
        qsizetype lf = std::count(data + from, data + to, '\n');
        qsizetype cr = 0;
        for (const char* p = data + from;
             (p = static_cast<const char*>(std::memchr(p, '\r', size_t(data + to - p)))); ++p) {
            ++cr;
            if (p - data + pair < bytes.size() && p[pair] == '\n')
                ++c.crlf;
        }
        c.lf = lf;
        c.cr = cr;
    });
    LineEnds total;
    for (const LineEnds& c : counts) {
        total.crlf += c.crlf;
        total.lf += c.lf;
        total.cr += c.cr;
    }
    // The LF and CR of each CRLF were counted alone too.
    total.lf -= total.crlf;
    total.cr -= total.crlf;
    return total;
}

FileResult checkFits(QByteArrayView bytes)
{
    // The characters are not known before decoding: at most one a byte (two bytes a
    // character in UTF-16).
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const qint64 chars = utf16 ? bytes.size() / 2 : bytes.size();
    const LineEnds ends = countLineEnds(bytes);
    const qint64 lines = ends.crlf + ends.lf + ends.cr;
    const qint64 otherEnds = lines - std::max({ends.crlf, ends.lf, ends.cr});
    return fits(bytes.size(), chars * kBytesPerDecodedChar + lines / kDecodedLinesPerByte +
                                  documentBytes(chars, lines, otherEnds));
}

FileResult checkFits(qint64 fileSize, qsizetype chars, qsizetype lines, qsizetype otherEnds)
{
    // The decoded text is held already; what is left to come is the document.
    return fits(fileSize, documentBytes(chars, lines, otherEnds));
}

namespace {

// Fills a new document from decoded text: out gets the format and the document, or the
// reason there is none.
void fillDecoded(codec::Decoded decoded, qint64 fileSize, BuiltDocument& out,
                 const codec::Progress& progress)
{
    out.format = decoded.format;
    QString& text = decoded.text;
    if (FileResult fit = checkFits(fileSize, text.size(), codec::parallel::count(text, u'\n'),
                                   decoded.otherEnds());
        !fit.ok()) {
        out.result = fit;
        return;
    }

    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    const auto fillProgress = [&](int percent) { return !progress || progress(80 + percent / 5); };
    if (!DocumentModel::fill(doc.get(), text, decoded, fillProgress)) {
        out.result = cancelled();
        return;
    }
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    out.doc = std::move(doc);
}

} // namespace

bool read(const QString& path, QByteArray& bytes, BuiltDocument& out)
{
    if (const fileaccess::DiskState on = fileaccess::stateOf(path); on.known) {
        if (FileResult fit = checkFits(on.size); !fit.ok()) {
            out.result = fit;
            return false;
        }
    }
    out.result = fileaccess::readAll(path, bytes, &out.disk);
    if (out.result.ok()) {
        // Now the lines can be counted too, before decoding.
        if (FileResult fit = checkFits(bytes); !fit.ok()) {
            out.result = fit;
            bytes = QByteArray();
        }
    }
    return out.result.ok();
}

BuiltDocument build(const QString& path, const codec::Progress& progress,
                    std::optional<codec::Encoding> encoding)
{
    BuiltDocument out;
    QByteArray bytes;
    if (read(path, bytes, out))
        decodeAndFill(std::move(bytes), out, progress, encoding);
    return out;
}

void decodeAndFill(QByteArray bytes, BuiltDocument& out, const codec::Progress& progress,
                   std::optional<codec::Encoding> encoding)
{
    // Decoding takes most of the time: give it 0..80.
    const auto decodeProgress = [&](int percent) {
        return !progress || progress(percent < 0 ? -1 : percent * 8 / 10);
    };
    QString why;
    std::optional<codec::Decoded> decoded = codec::decode(bytes, &why, decodeProgress, encoding);
    const qint64 fileSize = bytes.size();
    // Giving the memory of a large file's bytes back takes a while: a thread of the pool
    // does it while this one goes on.
    if (fileSize >= kFreeAsideFrom)
        QThreadPool::globalInstance()->start([aside = std::move(bytes)]() mutable { aside = {}; });
    bytes = QByteArray();
    if (!decoded) {
        out.result =
            why.isEmpty() ? cancelled() : FileResult::error(FileResult::Kind::Undecodable, why);
        return;
    }
    fillDecoded(std::move(*decoded), fileSize, out, progress);
}

BuiltDocument build(codec::Decoded decoded, const codec::Progress& progress)
{
    BuiltDocument out;
    const qint64 size = decoded.text.size();
    fillDecoded(std::move(decoded), size, out, progress);
    return out;
}

} // namespace builder
