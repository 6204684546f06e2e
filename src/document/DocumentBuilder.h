#pragma once

#include "text/DocumentCodec.h"
#include "text/FileResult.h"

#include <QString>
#include <QTextFormat>

#include <memory>

class QTextBlock;
class QTextDocument;

// Builds the text document for a file, away from the window: reads, decodes and fills a
// new QTextDocument, which may then be moved to the window's thread and shown.
//
// Large files are held in blocks of several lines joined by U+2028 (a line separator
// inside a block); one block per line costs far more time and memory. Only files whose
// lines all end alike and that hold no U+2028 of their own are grouped, so a grouped
// document's every separator stands for the document's own line end.
//
// A line too long to lay out quickly is cut into blocks of a few thousand characters,
// each joined to the one before by a block break marked as a join: a break that is not
// in the text. Marks live on the break itself, so undo and redo keep them right.
struct BuiltDocument {
    FileResult result;
    std::unique_ptr<QTextDocument> doc;
    codec::Format format;
    bool grouped = false;
    bool joined = false; // has joins
};

namespace builder {

inline constexpr int kLinesPerBlock = 64;
// Blocks longer than this are cut into pieces of kChunk characters.
inline constexpr qsizetype kLongBlock = 16384;
inline constexpr qsizetype kChunk = 4096;
inline constexpr int kJoinProperty = QTextFormat::UserProperty + 1;

// The format of a join's block break.
QTextCharFormat joinFormat();
// Whether the break before block is a join.
bool continuesPrevious(const QTextBlock& block);

// Whether a file of this many bytes may be opened with the memory there is now.
FileResult checkFits(qint64 fileSize);

// progress gets 0..100 and may stop the build by returning false (result Cancelled).
BuiltDocument build(const QString& path, const codec::Progress& progress = {});

} // namespace builder
