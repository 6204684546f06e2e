#pragma once

#include "buffer/TextBuffer.h"

#include <algorithm>

// The part of a line that is read around an offset where the whole line may be too long to
// read: at most `half` characters either side of it, within its line, and never with an
// edge inside a surrogate pair.
struct LineWindow {
    textbuf::Offset from = 0, to = 0;
    textbuf::Offset lineStart = 0, lineEnd = 0; // the line's, without its break

    static LineWindow around(const textbuf::TextBuffer& b, textbuf::Offset at, textbuf::Offset half)
    {
        LineWindow w;
        const qint64 line = b.lineAt(at);
        w.lineStart = b.lineStart(line);
        w.lineEnd = w.lineStart + b.lineLength(line);
        w.from = std::max(w.lineStart, at - half);
        w.to = std::min(w.lineEnd, at + half);
        if (w.from > w.lineStart && b.at(w.from).isLowSurrogate())
            --w.from;
        if (w.to < w.lineEnd && b.at(w.to).isLowSurrogate())
            ++w.to;
        return w;
    }
};
