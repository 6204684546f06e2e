#pragma once

#include "buffer/TextBuffer.h"
#include "text/DocumentCodec.h"
#include "text/FileAccess.h"
#include "text/FileResult.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Opening a file into a text buffer, away from the window: the file is read as the file
// access code reads it (regular files only, nothing waited for), its encoding found as
// the codec finds it, and its bytes decoded on all cores straight into the buffer's
// chunks, one a piece, each with its line ends, its kept bytes and its index of lines.
// The file's bytes are mapped, not copied, and given back behind the decoder, so that no
// more than a round of them is held beside the text.
namespace bufferload {

struct Loaded {
    FileResult result;
    std::unique_ptr<textbuf::TextBuffer> buffer; // on success
    codec::Format format;
    fileaccess::DiskState disk; // the file as it was read
};

// Whether a file of this many bytes may be opened with the memory there is now, judged
// before reading: the least any file of that size needs.
FileResult checkFits(qint64 fileSize);
// The same once the encoding is known, before its text is made: by the bytes, in it.
FileResult checkFits(qint64 fileSize, codec::Encoding enc);

struct Options {
    // Bytes a piece (and so a chunk) aims at; tests make it small.
    qsizetype pieceBytes = 0;
    // Called on the loading thread once the first round of pieces (a few megabytes, from
    // the file's start) is decoded, with a buffer of just those, for a window to show the
    // file's start while the rest decodes. Called again from the start if the encoding
    // they were decoded in is given up for another; the load goes on when it returns.
    std::function<void(std::unique_ptr<textbuf::TextBuffer> firstPart)> firstPart;
};

// progress gets 0..100 on the calling thread and may stop the load by returning false
// (result Cancelled); encoding, when given, is taken instead of the one the bytes suggest.
Loaded load(const QString& path, const codec::Progress& progress = {},
            std::optional<codec::Encoding> encoding = {}, const Options& options = {});
// The same for bytes already in memory (no disk state).
Loaded loadBytes(QByteArrayView bytes, const codec::Progress& progress = {},
                 std::optional<codec::Encoding> encoding = {}, const Options& options = {});

} // namespace bufferload
