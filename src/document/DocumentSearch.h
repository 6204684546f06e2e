#pragma once

#include <QString>

#include <optional>

class DocumentModel;

// Find next over a document model: the document's Text() ('\n' for every line break,
// joins left out) searched for a string, ASCII letters in either case and every other
// character as itself.
namespace docsearch {

// Where a match lies, in document positions.
struct Match {
    int start = 0;
    int end = 0;
};

// The first match from the document position `from` to the end, or else the first one
// from the start. The text is read in ranges of about rangeChars positions on all cores
// (0: the program's own size; tests make it small); the document must not change until
// this returns, and nothing here runs the event loop.
std::optional<Match> find(const DocumentModel& model, const QString& what, int from,
                          qsizetype rangeChars = 0);

} // namespace docsearch
