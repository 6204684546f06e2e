#pragma once

#include "platform/DocumentCodec.h"
#include "platform/FileResult.h"

#include <QString>

#include <memory>

class QTextDocument;

// Builds the text document for a file, away from the window: reads, decodes and fills a
// new QTextDocument, which may then be moved to the window's thread and shown.
//
// Large files are held in blocks of several lines joined by U+2028 (a line separator
// inside a block); one block per line costs far more time and memory. Only files whose
// lines all end alike and that hold no U+2028 of their own are grouped, so a grouped
// document's every separator stands for the document's own line end.
struct BuiltDocument {
    FileResult result;
    std::unique_ptr<QTextDocument> doc;
    codec::Format format;
    bool grouped = false;
};

namespace builder {

inline constexpr int kLinesPerBlock = 64;

// Whether a file of this many bytes may be opened with the memory there is now.
FileResult checkFits(qint64 fileSize);

// progress gets 0..100 and may stop the build by returning false (result Cancelled).
BuiltDocument build(const QString& path, const codec::Progress& progress = {});

} // namespace builder
