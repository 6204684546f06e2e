#pragma once

#include "buffer/TextBuffer.h"

#include <QString>

#include <optional>

// Find next over a snapshot of a buffer: its Text() ('\n' for every line break) searched
// for a string, ASCII letters in either case and every other character as itself.
namespace buffersearch {

struct Match {
    textbuf::Offset start = 0;
    textbuf::Offset end = 0;
};

// The first match from offset `from` to the end, or else the first one from the start.
// The text is read in ranges of about rangeChars characters on all cores (0: the
// program's own size; tests make it small); nothing here runs the event loop.
std::optional<Match> find(const textbuf::Snapshot& snapshot, const QString& what,
                          textbuf::Offset from, qsizetype rangeChars = 0);

} // namespace buffersearch
