#pragma once

#include <QString>

class QTextDocument;

// The document's text as the program's commands see it: lines separated by '\n', the
// joins that cut a long line into blocks left out.
namespace doctext {

// Text from outside may end its lines in any way; the document separates lines by '\n'.
QString normalizedLineEnds(QString text);

// Raw document text (U+2029 between blocks; U+2028 between lines in a grouped block)
// with '\n' for every line break.
QString withLineFeeds(QString text, bool grouped);

// The text between two positions of the document.
QString between(const QTextDocument* doc, int from, int to, bool grouped);

// Joins before document position pos.
int joinsBefore(const QTextDocument* doc, int pos);

// The document position of a text offset, which counts no joins.
int positionOfOffset(const QTextDocument* doc, int at);

} // namespace doctext
