#include "document/DocumentBuilder.h"

#include "text/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace builder {
namespace {

// Reading needs the file's bytes, its text (two bytes a character) and the document's
// own copy, with some room for its structure.
constexpr qint64 kBytesNeededPerFileByte = 5;
// Positions in a text document are ints.
constexpr qint64 kLargestFile = qint64(1) << 30;
// Below this many lines a file gets one block per line, as typed text has.
constexpr qsizetype kGroupFromLines = 4096;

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

// Joins lines into blocks of kLinesPerBlock, in place.
void groupLines(QString& text)
{
    int inBlock = 0;
    for (QChar& c : text) {
        if (c == u'\n' && ++inBlock < kLinesPerBlock)
            c = QChar::LineSeparator;
        else if (c == u'\n')
            inBlock = 0;
    }
}

FileResult cancelled()
{
    return FileResult::error(FileResult::Kind::Cancelled,
                             QStringLiteral("読み込みを中止しました。"));
}

} // namespace

QTextCharFormat joinFormat()
{
    QTextCharFormat f;
    f.setProperty(kJoinProperty, true);
    return f;
}

bool continuesPrevious(const QTextBlock& block)
{
    return block.charFormat().boolProperty(kJoinProperty);
}

FileResult checkFits(qint64 fileSize)
{
    const qint64 available = availableMemory();
    const qint64 needed = fileSize * kBytesNeededPerFileByte;
    if (fileSize > kLargestFile || (available >= 0 && needed > available)) {
        const auto mb = [](qint64 n) { return QString::number((n + (1 << 20) - 1) >> 20); };
        return FileResult::error(
            FileResult::Kind::TooLarge,
            QStringLiteral("ファイルが大きすぎて開けません (%1 MB)。開くには約 %2 MB "
                           "のメモリが必要ですが、使えるのは約 %3 MB です。")
                .arg(mb(fileSize), mb(needed), mb(std::max<qint64>(0, available))));
    }
    return FileResult::success();
}

BuiltDocument build(const QString& path, const codec::Progress& progress)
{
    BuiltDocument out;
    if (const QFileInfo info(path); info.isFile()) {
        if (FileResult fits = checkFits(info.size()); !fits.ok()) {
            out.result = fits;
            return out;
        }
    }
    QByteArray bytes;
    if (FileResult r = fileaccess::readAll(path, bytes); !r.ok()) {
        out.result = r;
        return out;
    }
    // Decoding takes most of the time: give it 0..80.
    const auto decodeProgress = [&](int percent) {
        return !progress || progress(percent < 0 ? -1 : percent * 8 / 10);
    };
    QString why;
    std::optional<codec::Decoded> decoded = codec::decode(bytes, &why, decodeProgress);
    bytes = QByteArray();
    if (!decoded) {
        out.result =
            why.isEmpty() ? cancelled() : FileResult::error(FileResult::Kind::Undecodable, why);
        return out;
    }
    out.format = decoded->format;
    QString& text = decoded->text;
    // The text document keeps these two for itself (they would become line breaks).
    for (const char16_t reserved : {u'\xFDD0', u'\xFDD1'}) {
        if (text.contains(QChar(reserved))) {
            out.result = FileResult::error(
                FileResult::Kind::Undecodable,
                QStringLiteral("このファイルには編集できない文字 (U+%1) が含まれています。")
                    .arg(QString::number(uint(reserved), 16).toUpper()));
            return out;
        }
    }
    out.grouped = decoded->exceptions.empty() && !text.contains(QChar::LineSeparator) &&
                  text.count(u'\n') >= kGroupFromLines;
    if (out.grouped)
        groupLines(text);

    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc.get());
    const QTextCharFormat plain;
    const QTextCharFormat join = joinFormat();
    // Lines keep their own ends only while each is a block of its own.
    const bool mayJoin = decoded->exceptions.empty();
    // Fill in pieces ending at a block break, so that progress shows and a stop is quick.
    constexpr qsizetype kPiece = 1 << 20;
    const qsizetype n = text.size();
    const auto insert = [&](qsizetype from, qsizetype to) {
        if (to > from)
            cursor.insertText(QStringView(text).sliced(from, to - from).toString(), plain);
    };
    qsizetype pending = 0; // text before this is in the document
    for (qsizetype at = 0; at < n;) {
        qsizetype brk = text.indexOf(u'\n', at);
        if (brk < 0)
            brk = n;
        if (mayJoin && brk - at > kLongBlock) {
            insert(pending, at);
            for (qsizetype from = at; from < brk;) {
                qsizetype to = std::min(from + kChunk, brk);
                if (to < brk && text.at(to - 1).isHighSurrogate())
                    --to;
                insert(from, to);
                if (to < brk)
                    cursor.insertBlock(QTextBlockFormat(), join);
                from = to;
            }
            pending = brk;
            out.joined = true;
        }
        at = brk + 1;
        if (at - pending >= kPiece || at >= n) {
            insert(pending, std::min(at, n));
            pending = std::min(at, n);
            if (progress && !progress(80 + int(20 * pending / n))) {
                out.result = cancelled();
                return out;
            }
        }
    }
    text = QString();

    QTextBlock block = doc->begin();
    qsizetype line = 0;
    for (const auto& [index, end] : decoded->exceptions) {
        while (line < index && block.isValid()) {
            block = block.next();
            ++line;
        }
        block.setUserState(static_cast<int>(end));
    }
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    out.doc = std::move(doc);
    return out;
}

} // namespace builder
