#include "document/DocumentText.h"

#include "document/DocumentBuilder.h"

#include <QTextBlock>
#include <QTextDocument>

namespace doctext {

// Text from outside may end its lines in any way; the document separates lines by '\n'.
QString normalizedLineEnds(QString text)
{
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

// In a document read from a large file, U+2028 separates lines within a block.
QString withLineFeeds(QString text, bool grouped)
{
    text.replace(QChar::ParagraphSeparator, u'\n');
    if (grouped)
        text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// The text between two positions of the document: '\n' for every line break, nothing for
// the joins that cut a long line into blocks.
QString between(const QTextDocument* doc, int from, int to, bool grouped)
{
    QString out;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        const int base = b.position();
        if (base > from && !builder::continuesPrevious(b))
            out += u'\n';
        const int start = std::max(from, base) - base;
        const int end = std::min(to, base + b.length() - 1) - base;
        if (end > start)
            out += QStringView(b.text()).sliced(start, end - start);
    }
    return grouped ? out.replace(QChar::LineSeparator, u'\n') : out;
}

// Joins before document position pos.
int joinsBefore(const QTextDocument* doc, int pos)
{
    int joins = 0;
    for (QTextBlock b = doc->begin().next(); b.isValid() && b.position() <= pos; b = b.next())
        joins += builder::continuesPrevious(b) ? 1 : 0;
    return joins;
}

// The document position of the text offset at, which counts no joins.
int positionOfOffset(const QTextDocument* doc, int at)
{
    int joins = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (builder::continuesPrevious(b))
            ++joins;
        if (at <= b.position() - joins + b.length() - 1)
            return at + joins;
    }
    return at + joins;
}

} // namespace doctext
