#pragma once

// A text buffer holding a file's text, made of chunks as the loader makes them, for tests
// and fuzz targets of what reads the buffer.

#include "buffer/TextBuffer.h"
#include "text/LineEnds.h"

#include <QString>

#include <memory>

namespace testbuffer {

// fileText holds each line's own end (CR, LF, CRLF); the document's own end is the one most
// lines have. Its text goes into chunks of chunkChars characters (the last one shorter),
// never cut inside a surrogate pair.
inline std::unique_ptr<textbuf::TextBuffer> bufferOf(const QString& fileText,
                                                     qsizetype chunkChars = 1 << 16)
{
    codec::Format format;
    format.encoding = codec::Encoding::Utf8;
    const codec::Decoded decoded = codec::splitLineEnds(fileText, format);
    textbuf::TextBuffer::Builder builder(decoded.format.lineEnd);
    qsizetype line = 0;
    for (qsizetype from = 0; from < decoded.text.size();) {
        qsizetype length = std::min(std::max<qsizetype>(chunkChars, 1), decoded.text.size() - from);
        if (from + length < decoded.text.size() && decoded.text.at(from + length).isLowSurrogate())
            ++length;
        textbuf::Chunk chunk;
        chunk.text = decoded.text.sliced(from, length);
        if (!decoded.ends.isEmpty()) {
            for (const QChar c : std::as_const(chunk.text))
                if (c == u'\n')
                    chunk.ends.append(decoded.ends.at(line++));
        }
        chunk.index();
        builder.append(std::move(chunk));
        from += length;
    }
    return builder.finish();
}

} // namespace testbuffer
