#pragma once

#include "text/DocumentCodec.h"
#include "text/FileAccess.h"
#include "text/FileResult.h"

#include <QString>

#include <memory>

class QTextDocument;

// Builds the text document for a file, away from the window: reads, decodes and fills a
// new QTextDocument (in the shape DocumentModel gives it), which may then be moved to
// the window's thread and shown.
struct BuiltDocument {
    FileResult result;
    std::unique_ptr<QTextDocument> doc;
    codec::Format format;
    fileaccess::DiskState disk; // the file as it was read
};

namespace builder {

// Whether a file of this many bytes may be opened with the memory there is now, judged
// before reading: the least any file of that size needs.
FileResult checkFits(qint64 fileSize);
// The same once the bytes are read, before decoding: by the bytes and the lines and
// line ends counted in them.
FileResult checkFits(QByteArrayView bytes);
// The same once the text is decoded, from what the document will be made of: its
// characters, its lines and the lines whose end is not the document's own.
FileResult checkFits(qint64 fileSize, qsizetype chars, qsizetype lines, qsizetype otherEnds);

// The line ends in a file's bytes, by kind (bytes that may be line ends, in an encoding
// not yet known: in UTF-16 with a byte-order mark, CR and LF two bytes apart make a CRLF).
struct LineEnds {
    qsizetype crlf = 0, lf = 0, cr = 0;
};
LineEnds countLineEnds(QByteArrayView bytes);

// progress gets 0..100 and may stop the build by returning false (result Cancelled);
// encoding, when given, is taken instead of the one the bytes suggest.
BuiltDocument build(const QString& path, const codec::Progress& progress = {},
                    std::optional<codec::Encoding> encoding = {});
// The same for a text the document held before (put back from a recovery record).
BuiltDocument build(codec::Decoded decoded, const codec::Progress& progress = {});
// The two halves of building from a file: reading it (false, with out.result saying why,
// when it cannot be read or would not fit), then decoding and filling the document.
bool read(const QString& path, QByteArray& bytes, BuiltDocument& out);
void decodeAndFill(QByteArray bytes, BuiltDocument& out, const codec::Progress& progress = {},
                   std::optional<codec::Encoding> encoding = {});

} // namespace builder
