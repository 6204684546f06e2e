#pragma once

#include "text/DocumentCodec.h"

#include <QString>

#include <vector>

// A text whose lines end in their own characters ("\r\n", "\n", "\r", U+2029), as a file
// holds it, and the same text as lines separated by '\n' with a note of each line's end.
namespace codec {

// Turns every line end of text into '\n', in place, and gives each line's end in order.
// The U+2029 at the offsets in ownSeparators (ascending) are characters, not line ends.
LineEndRecord toLineFeeds(QString& text, const std::vector<qsizetype>& ownSeparators = {});
// The same for the characters [begin, begin + size), every U+2029 a line end: appends
// the ends to ends and answers how many characters are left.
qsizetype toLineFeeds(QChar* begin, qsizetype size, LineEndRecord& ends);

// Splits text into lines; format.lineEnd stays the document's own line end, and the
// lines' ends are kept if any line ends otherwise.
Decoded splitLineEnds(QString text, const Format& format,
                      const std::vector<qsizetype>& ownSeparators = {});

// The text with each line's own end: what encode() takes.
QString joinLineEnds(const Decoded& lines);

} // namespace codec
