// What the view shows of its layouts: the page, the caret's and a point's place, drawing,
// and scrolling by the scroll bar and to the caret.
#include "document/TextViewLayout.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLine>

#include <algorithm>

using textbuf::Offset;

int TextView::rowsPerPage() const
{
    // Rows are as high as the layout makes them (the font's fallbacks may be taller).
    Layouts& layouts = *m_layouts;
    const qreal row = std::max<qreal>(1, layouts.rowHeight(layouts.top));
    return std::max(1, int((viewport()->height() - Layouts::kMargin) / row));
}

std::pair<Offset, Offset> TextView::rowAround(Offset offset) const
{
    Layouts& layouts = *m_layouts;
    const Layouts::Row r = layouts.rowOf(offset);
    const Layouts::Entry& e = layouts.entry(r);
    const QTextLine l = e.layout->lineAt(r.row);
    return {Layouts::fromLayout(e, l.textStart()),
            Layouts::fromLayout(e, l.textStart() + l.textLength())};
}

bool TextView::scrollByRows(qint64 rows)
{
    return m_layouts->scrollBy(rows);
}

void TextView::preeditChanged()
{
    const qint64 line = m_buffer->lineAt(m_caret);
    std::erase_if(m_layouts->cache, [line](const auto& item) { return item.first.line == line; });
    m_layouts->lastTop.reset();
    m_layouts->setTop(m_layouts->top);
    viewport()->update();
}

QRect TextView::caretRect(Offset offset) const
{
    Layouts& layouts = *m_layouts;
    int position = 0;
    const Layouts::Row r = layouts.rowOf(offset, &position);
    const QTextLine l = layouts.entry(r).layout->lineAt(r.row);
    const int height = qRound(l.height());
    // Far from the screen: above or below it, without laying out what lies between.
    const std::optional<qreal> y = layouts.yOf(r, 4 * rowsPerPage() + 64);
    if (!y) {
        const int far = 4 * viewport()->height() + 1000;
        return QRect(Layouts::kMargin, r < layouts.top ? -far : far, 1, height);
    }
    const qreal x = l.cursorToX(position);
    return QRect(qRound(Layouts::kMargin + x), qRound(*y), 1, height);
}

Offset TextView::offsetAt(QPoint viewportPoint) const
{
    // A point above the text's first row (in the margin) is the text's start, one below its
    // last row the text's end, as Qt's plain-text widget finds them; any other is in a row.
    Layouts& layouts = *m_layouts;
    qreal rowTop = 0;
    const Layouts::Row r = layouts.rowAtY(viewportPoint.y(), &rowTop);
    if (viewportPoint.y() < rowTop)
        return 0;
    if (viewportPoint.y() >= rowTop + layouts.rowHeight(r))
        return m_buffer->size();
    return offsetAtLayoutX(viewportPoint.x() - Layouts::kMargin, viewportPoint.y());
}

Offset TextView::offsetAtLayoutX(qreal x, int y) const
{
    Layouts& layouts = *m_layouts;
    const Layouts::Row r = layouts.rowAtY(y);
    const Layouts::Entry& e = layouts.entry(r);
    const int position = e.layout->lineAt(r.row).xToCursor(x);
    // The last position of a wrapped row is the next row's first: a point past a wrapped
    // row's end gives the position before its last character's end there.
    return std::clamp<Offset>(Layouts::fromLayout(e, position), 0, m_buffer->size());
}

qreal TextView::layoutX(Offset offset) const
{
    Layouts& layouts = *m_layouts;
    int position = 0;
    const Layouts::Row r = layouts.rowOf(offset, &position);
    return layouts.entry(r).layout->lineAt(r.row).cursorToX(position);
}

qint64 TextView::firstVisibleLine() const
{
    return m_layouts->top.line;
}

TextView::Place TextView::place() const
{
    const Layouts::Row& top = m_layouts->top;
    return {m_anchor, m_caret, top.line, top.segment, top.row};
}

void TextView::setPlace(const Place& place)
{
    const Offset size = m_buffer->size();
    setSelection(std::clamp<Offset>(place.anchor, 0, size),
                 std::clamp<Offset>(place.caret, 0, size));
    m_layouts->setTop({place.topLine, place.topSegment, place.topRow});
}

int TextView::layoutsCached() const
{
    return int(m_layouts->cache.size());
}

void TextView::ensureCaretVisible()
{
    Layouts& layouts = *m_layouts;
    const Layouts::Row caret = layouts.rowOf(m_caret);
    if (caret < layouts.top) {
        layouts.setTop(caret);
        return;
    }
    const qreal height = layouts.rowHeight(caret);
    const std::optional<qreal> y = layouts.yOf(caret, rowsPerPage() + 2);
    if (y && *y + height <= layouts.areaHeight())
        return;
    // The caret's row becomes the last row on screen.
    Layouts::Row r = caret;
    qreal filled = height;
    for (;;) {
        Layouts::Row p = r;
        if (!layouts.previous(p))
            break;
        const qreal h = layouts.rowHeight(p);
        if (filled + h > layouts.areaHeight())
            break;
        filled += h;
        r = p;
    }
    layouts.setTop(r);
}

void TextView::paintEvent(QPaintEvent* e)
{
    Layouts& layouts = *m_layouts;
    QPainter p(viewport());
    const QPalette::ColorGroup group =
        hasFocus() && isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    const Offset from = selectionStart();
    const Offset to = selectionEnd();
    const int height = viewport()->height();
    const qreal breakWidth = QFontMetricsF(font()).horizontalAdvance(u' ');

    p.setPen(palette().color(group, QPalette::Text));
    Layouts::Row r = layouts.top;
    qreal y = layouts.topMargin();
    for (;;) {
        Layouts::Entry& entry = layouts.entry(r);
        QTextLayout& layout = *entry.layout;
        const QPointF origin(Layouts::kMargin, y - layout.lineAt(r.row).y());
        QList<QTextLayout::FormatRange> selections;
        const Offset end = entry.start + entry.length;
        if (from < end && to > entry.start) {
            const int a = Layouts::toLayout(entry, std::max(from, entry.start));
            const int b = Layouts::toLayout(entry, std::min(to, end));
            selections.append({a, b - a, selected});
        }
        layout.draw(&p, origin, selections, e->rect());
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        // A selected break is drawn as a selected space after its line.
        if (from <= end && to > end && r.segment + 1 == layouts.segments(r.line)) {
            p.fillRect(QRectF(origin.x() + last.naturalTextWidth(), origin.y() + last.y(),
                              breakWidth, last.height()),
                       selected.background());
        }
        y = origin.y() + last.y() + last.height();
        r.row = layout.lineCount() - 1;
        if (y >= height || !layouts.next(r))
            break;
    }
    const QColor caretColor = palette().color(group, QPalette::Text);
    if (m_caretShown && (m_preedit.text.isEmpty() || m_preedit.cursorShown))
        p.fillRect(caretRect(m_caret), caretColor);
    if (const std::optional<Offset> drop = dropCaret())
        p.fillRect(caretRect(*drop), caretColor);
    layouts.evict();
}

void TextView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Rows wrap at the width: a change of the height alone keeps the layouts.
    Layouts& layouts = *m_layouts;
    if (layouts.wrapWidth() != layouts.laidOutWidth) {
        relayout();
    } else {
        layouts.lastTop.reset();
        layouts.setTop(layouts.top);
    }
}

void TextView::relayout()
{
    Layouts& layouts = *m_layouts;
    layouts.clear();
    layouts.laidOutWidth = layouts.wrapWidth();
    const int charWidth = std::max(1, QFontMetrics(font()).averageCharWidth());
    layouts.charsPerRow = std::max<qint64>(1, qint64(layouts.wrapWidth()) / charWidth);
    layouts.setTop(layouts.top);
    viewport()->update();
}

void TextView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
    // The scroll bar's value is an estimate of rows; the view follows it in valueChanged.
    viewport()->update();
}

void TextView::scrollBarAction(int action)
{
    Layouts& layouts = *m_layouts;
    if (layouts.syncing)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        layouts.scrollBy(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        layouts.scrollBy(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        layouts.scrollBy(rowsPerPage());
        break;
    case QAbstractSlider::SliderPageStepSub:
        layouts.scrollBy(-rowsPerPage());
        break;
    case QAbstractSlider::SliderToMinimum:
        layouts.setTop({});
        break;
    case QAbstractSlider::SliderToMaximum:
        layouts.setTop(layouts.lastTopRow());
        break;
    default:
        return; // a drag of the thumb: valueChanged
    }
    // What the bar does next is to take the value for the row the view moved to.
    layouts.syncing = true;
    verticalScrollBar()->setSliderPosition(layouts.valueOf(layouts.top));
    layouts.syncing = false;
}

void TextView::scrollBarMoved(int value)
{
    Layouts& layouts = *m_layouts;
    if (layouts.syncing || value == layouts.valueOf(layouts.top))
        return;
    layouts.setTop(layouts.rowOfValue(value));
}
