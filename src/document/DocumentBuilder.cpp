#include "document/DocumentBuilder.h"

#include "document/DocumentModel.h"
#include "text/FileAccess.h"
#include "text/Parallel.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace builder {
namespace {

// What the document costs besides its text (two bytes a character): a block for every
// few lines, and two fragments for every line whose end is marked on its break.
constexpr qint64 kBytesPerLine = 4;
constexpr qint64 kBytesPerOtherEnd = 64;
// While it loads, the file's bytes and the decoded text are held as well.
constexpr qint64 kBytesPerCharWhileLoading = 4;

qint64 availableMemory()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

FileResult cancelled()
{
    return FileResult::error(FileResult::Kind::Cancelled,
                             QStringLiteral("読み込みを中止しました。"));
}

FileResult fits(qint64 fileSize, qint64 needed)
{
    const qint64 available = availableMemory();
    if (fileSize > fileaccess::kLargestFile)
        return fileaccess::tooLarge(fileSize);
    if (available < 0 || needed <= available)
        return FileResult::success();
    const auto mb = [](qint64 n) { return QString::number((n + (1 << 20) - 1) >> 20); };
    return FileResult::error(
        FileResult::Kind::TooLarge,
        QStringLiteral("メモリが足りないため開けません (%1 MB のファイル)。開くには約 %2 MB "
                       "のメモリが必要ですが、使えるのは約 %3 MB です。")
            .arg(mb(fileSize), mb(needed), mb(std::max<qint64>(0, available))));
}

} // namespace

FileResult checkFits(qint64 fileSize)
{
    // At least the bytes, and the text they decode to at two bytes a character.
    return fits(fileSize, fileSize * 3);
}

FileResult checkFits(qint64 fileSize, qsizetype chars, qsizetype lines, qsizetype otherEnds)
{
    return fits(fileSize, chars * kBytesPerCharWhileLoading + lines * kBytesPerLine +
                              otherEnds * kBytesPerOtherEnd);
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
                                   qsizetype(decoded.exceptions.size()));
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
