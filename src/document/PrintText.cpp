#include "document/PrintText.h"

#include "document/TextView.h"
#include "platform/Twips.h"

#include <QFont>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

namespace textprint {

void layOut(const NextLine& nextLine, const QFont& font, const Page& page, const Place& place,
            qsizetype pieceChars)
{
    QTextOption options;
    options.setTabStopDistance(twips::atDpi(TextView::kDefaultTabTwips, TextView::kLayoutDpi));
    options.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const double width = std::max(1.0, page.size.width() - 2 * page.margin);
    const double bottom = page.size.height() - page.margin;
    int pageNo = 0;
    double y = page.margin;
    QString line;
    while (nextLine(line)) {
        qsizetype from = 0;
        for (qsizetype want = pieceChars;;) {
            qsizetype length = std::min(want, line.size() - from);
            const bool lastPiece = from + length == line.size();
            // A piece never ends between the two halves of a character.
            if (!lastPiece && length > 1 && line.at(from + length - 1).isHighSurrogate())
                --length;
            QTextLayout layout(line.sliced(from, length), font);
            layout.setTextOption(options);
            layout.beginLayout();
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                l.setLineWidth(width);
                l.setLeadingIncluded(true);
                l.setPosition({});
            }
            layout.endLayout();
            const int lines = layout.lineCount();
            // A piece that does not fill a visual line ends it too soon: take more.
            if (!lastPiece && lines < 2) {
                want *= 2;
                continue;
            }
            // Of a piece with more to come, its last visual line is laid out again at the
            // start of the next piece, with the text that follows it.
            const int shown = lastPiece ? lines : lines - 1;
            for (int i = 0; i < shown; ++i) {
                const QTextLine l = layout.lineAt(i);
                // A line that would reach into the bottom margin starts the next page,
                // unless it is the page's first.
                if (y > page.margin && y + l.height() > bottom) {
                    ++pageNo;
                    y = page.margin;
                }
                if (!place(pageNo, QPointF(page.margin, y), from + l.textStart(), l))
                    return;
                y += l.height();
            }
            if (lastPiece)
                break;
            from += layout.lineAt(shown).textStart();
            want = pieceChars;
        }
    }
}

void print(const NextLine& nextLine, const QFont& font, QPrinter& printer)
{
    // Laid out at 96 dots per inch, as on the screen, and drawn scaled to the printer's
    // resolution.
    constexpr double kLayoutDpi = TextView::kLayoutDpi;
    const double scaleX = printer.logicalDpiX() / kLayoutDpi;
    const double scaleY = printer.logicalDpiY() / kLayoutDpi;
    QPainter painter(&printer);
    if (!painter.isActive())
        return;
    painter.scale(scaleX, scaleY);
    painter.setPen(Qt::black);
    const Page page{QSizeF(printer.width() / scaleX, printer.height() / scaleY),
                    2 / 2.54 * kLayoutDpi};
    int shownPage = 0;
    layOut(nextLine, font, page, [&](int pageNo, QPointF at, qsizetype, const QTextLine& line) {
        for (; shownPage < pageNo; ++shownPage) {
            if (!printer.newPage())
                return false;
        }
        line.draw(&painter, at);
        return true;
    });
}

} // namespace textprint
