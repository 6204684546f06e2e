#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>

class QFont;
class QPrinter;
class QTextLine;

// Printing plain text: each line laid out with a QTextLayout of its own on pages of the
// printer's printable size, wrapped at the page's width, with the document's tab stops,
// and nothing added (no page numbers, no header). The text comes a line at a time, so
// that a document of any size is never laid out, nor copied, whole.
namespace textprint {

// Gives the next line of the text (without its break) in line; false once there is none.
using NextLine = std::function<bool(QString& line)>;

struct Page {
    QSizeF size; // the printable area, in layout units (96 dots per inch)
    double margin = 0;
};

// Where a visual line of the text goes: on page `page` (from 0) at `at` (its top left, in
// the page's layout units). `from` is where in its line of text it starts. Returns false
// to stop.
using Place =
    std::function<bool(int page, QPointF at, qsizetype from, const QTextLine& visualLine)>;

// Lays the lines out on pages as print() draws them. A line longer than pieceChars is laid
// out a piece at a time, each piece starting where the last one's last visual line began,
// so that it wraps as one layout of the whole line would.
void layOut(const NextLine& nextLine, const QFont& font, const Page& page, const Place& place,
            qsizetype pieceChars = 1 << 14);

// Prints the lines on printer, page after page, in black, with two centimetres of margin
// inside the printable area, as Qt gives a printout.
void print(const NextLine& nextLine, const QFont& font, QPrinter& printer);

} // namespace textprint
