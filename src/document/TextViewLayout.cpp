// The view's layout of lines: the segments laid out and cached near the screen, the rows
// they make, and the scroll bar's estimate of rows.
#include "document/TextViewLayout.h"

#include "platform/Twips.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <algorithm>
#include <climits>

using textbuf::Offset;

namespace {

// U+2028 and U+2029 are characters of the text, but the layout would break the line at
// them: it is given a mark of the same length in their place.
constexpr char16_t kLineSeparatorMark = u'\u21B5';      // ↵
constexpr char16_t kParagraphSeparatorMark = u'\u00B6'; // ¶

} // namespace

qreal TextView::Layouts::wrapWidth() const
{
    // Inside the margin either side, as Qt's plain-text widget wraps (the caret after a row's
    // last character is drawn in the right margin, still inside the area).
    return std::max(1, view->viewport()->width() - 2 * kMargin);
}

int TextView::Layouts::areaHeight() const
{
    return view->viewport()->height();
}

qint64 TextView::Layouts::segments(qint64 line) const
{
    const Offset length = buffer().lineLength(line);
    return length <= kWholeLine ? 1 : (length + kSegment - 1) / kSegment;
}

Offset TextView::Layouts::segmentStart(qint64 line, qint64 segment) const
{
    if (segment <= 0)
        return 0;
    const Offset at = segment * kSegment;
    const textbuf::TextBuffer& b = buffer();
    const Offset lineStart = b.lineStart(line);
    const Offset from = at - kBreakReach;
    const Offset to = std::min(b.lineLength(line), at + kGraphemeReach);
    const QString around = b.text(lineStart + from, lineStart + to);
    // A segment's end is a row's end: where the line breaker could have ended the row
    // (after a space, between kanji, never before 。), when there is such a place shortly
    // before; else at least not inside a character (a surrogate pair, a letter and its
    // marks).
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, around);
    breaks.setPosition(kBreakReach);
    if (breaks.isAtBoundary())
        return at;
    if (const qsizetype before = breaks.toPreviousBoundary(); before > 0)
        return from + before;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
    graphemes.setPosition(kBreakReach);
    if (graphemes.isAtBoundary())
        return at;
    const qsizetype next = graphemes.toNextBoundary();
    return next < 0 ? to : from + next;
}

TextView::Layouts::Entry& TextView::Layouts::entry(qint64 line, qint64 segment)
{
    const Key key{line, segment};
    if (const auto found = cache.find(key); found != cache.end()) {
        found->second.used = ++clock;
        return found->second;
    }
    const textbuf::TextBuffer& b = buffer();
    const Offset lineStart = b.lineStart(line);
    const Offset from = segmentStart(line, segment);
    const Offset to =
        segment + 1 < segments(line) ? segmentStart(line, segment + 1) : b.lineLength(line);
    Entry e;
    e.start = lineStart + from;
    e.length = to - from;
    QString text = b.text(e.start, e.start + e.length);

    // The composing text is drawn at the caret, in the caret's segment (at a segment's
    // end, the next one has it, as the caret is drawn there).
    const TextView::Preedit& preedit = view->m_preedit;
    const Offset caret = view->m_caret;
    const bool lastSegment = segment + 1 == segments(line);
    if (!preedit.text.isEmpty() && caret >= e.start &&
        (caret < e.start + e.length || (lastSegment && caret == e.start + e.length)))
        e.preeditAt = caret - e.start;
    const int preeditLength = e.preeditAt >= 0 ? int(preedit.text.size()) : 0;

    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat dim;
    dim.setForeground(view->palette().color(QPalette::PlaceholderText));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            continue;
        text[i] = c == QChar::LineSeparator ? kLineSeparatorMark : kParagraphSeparatorMark;
        formats.append(
            {int(i + (e.preeditAt >= 0 && i >= e.preeditAt ? preeditLength : 0)), 1, dim});
    }
    auto layout = std::make_unique<QTextLayout>(text, view->font(), view->viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops are in pixels of the layout's 96 dots per inch, scaled to the screen's.
    option.setTabStopDistance(twips::atDpi(kDefaultTabTwips, kLayoutDpi));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (e.preeditAt >= 0) {
        layout->setPreeditArea(int(e.preeditAt), preedit.text);
        formats.append(view->preeditFormats(int(e.preeditAt)));
    }
    layout->setFormats(formats);
    layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine l = layout->createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(wrapWidth());
        l.setPosition(QPointF(0, y));
        y += l.height();
    }
    layout->endLayout();
    e.layout = std::move(layout);
    e.used = ++clock;
    return cache.emplace(key, std::move(e)).first->second;
}

int TextView::Layouts::toLayout(const Entry& e, Offset offset)
{
    const qsizetype at = offset - e.start;
    if (e.preeditAt >= 0 && at > e.preeditAt)
        return int(at + e.layout->preeditAreaText().size());
    return int(at);
}

Offset TextView::Layouts::fromLayout(const Entry& e, int position)
{
    if (e.preeditAt >= 0 && position > e.preeditAt) {
        const int length = int(e.layout->preeditAreaText().size());
        return e.start + (position >= e.preeditAt + length ? position - length : e.preeditAt);
    }
    return e.start + position;
}

bool TextView::Layouts::next(Row& r)
{
    if (r.row + 1 < rows(r)) {
        ++r.row;
        return true;
    }
    if (r.segment + 1 < segments(r.line)) {
        r = {r.line, r.segment + 1, 0};
        return true;
    }
    if (r.line + 1 < buffer().lineCount()) {
        r = {r.line + 1, 0, 0};
        return true;
    }
    return false;
}

bool TextView::Layouts::previous(Row& r)
{
    if (r.row > 0) {
        --r.row;
        return true;
    }
    if (r.segment > 0) {
        --r.segment;
    } else if (r.line > 0) {
        --r.line;
        r.segment = segments(r.line) - 1;
    } else {
        return false;
    }
    r.row = rows(r) - 1;
    return true;
}

TextView::Layouts::Row TextView::Layouts::lastRow()
{
    Row r{buffer().lineCount() - 1, 0, 0};
    r.segment = segments(r.line) - 1;
    r.row = rows(r) - 1;
    return r;
}

TextView::Layouts::Row TextView::Layouts::rowOf(Offset offset, int* positionInLayout)
{
    const textbuf::TextBuffer& b = buffer();
    offset = std::clamp<Offset>(offset, 0, b.size());
    Row r{b.lineAt(offset), 0, 0};
    const Offset inLine = offset - b.lineStart(r.line);
    const qint64 count = segments(r.line);
    if (count > 1) {
        // A segment starts a little before or after its multiple of kSegment.
        r.segment = std::min(inLine / kSegment, count - 1);
        if (r.segment > 0 && segmentStart(r.line, r.segment) > inLine)
            --r.segment;
        else if (r.segment + 1 < count && segmentStart(r.line, r.segment + 1) <= inLine)
            ++r.segment;
    }
    Entry& e = entry(r);
    int position = toLayout(e, offset);
    if (e.preeditAt >= 0 && offset == view->m_caret)
        position = int(e.preeditAt) + view->m_preedit.cursor;
    r.row = e.layout->lineForTextPosition(position).lineNumber();
    if (r.row < 0)
        r.row = e.layout->lineCount() - 1;
    if (positionInLayout)
        *positionInLayout = position;
    return r;
}

std::optional<qreal> TextView::Layouts::yOf(const Row& target, int limit)
{
    Row r = top;
    qreal y = topMargin();
    int walked = 0;
    while (r < target) {
        y += rowHeight(r);
        if (!next(r) || ++walked > limit)
            return std::nullopt;
    }
    while (target < r) {
        if (!previous(r) || ++walked > limit)
            return std::nullopt;
        y -= rowHeight(r);
    }
    return y;
}

TextView::Layouts::Row TextView::Layouts::rowAtY(qreal y, qreal* rowTop)
{
    Row r = top;
    qreal at = topMargin();
    if (y >= at) {
        for (;;) {
            const qreal h = rowHeight(r);
            Row n = r;
            if (y < at + h || !next(n))
                break;
            r = n;
            at += h;
        }
    } else {
        for (;;) {
            Row p = r;
            if (!previous(p))
                break;
            r = p;
            at -= rowHeight(r);
            if (y >= at)
                break;
        }
    }
    if (rowTop)
        *rowTop = at;
    return r;
}

TextView::Layouts::Row TextView::Layouts::lastTopRow()
{
    if (lastTop)
        return *lastTop;
    Row r = lastRow();
    const qreal room = areaHeight() - kMargin;
    qreal filled = rowHeight(r);
    for (;;) {
        Row p = r;
        if (!previous(p))
            break;
        const qreal h = rowHeight(p);
        if (filled + h > room)
            break;
        filled += h;
        r = p;
    }
    lastTop = r;
    return r;
}

void TextView::Layouts::setTop(Row r)
{
    const textbuf::TextBuffer& b = buffer();
    r.line = std::clamp<qint64>(r.line, 0, b.lineCount() - 1);
    r.segment = std::clamp<qint64>(r.segment, 0, segments(r.line) - 1);
    r.row = std::clamp(r.row, 0, rows(r) - 1);
    r = std::min(r, lastTopRow());
    if (r != top) {
        top = r;
        view->viewport()->update();
    }
    syncScrollBar();
}

bool TextView::Layouts::scrollBy(qint64 rows)
{
    Row r = top;
    const Row last = lastTopRow();
    for (; rows > 0 && r < last && next(r); --rows) {
    }
    for (; rows < 0 && previous(r); ++rows) {
    }
    const bool moved = r != top;
    setTop(r);
    return moved;
}

qint64 TextView::Layouts::estimate(qint64 line, Offset inLine) const
{
    // A line is a row and more for every charsPerRow characters in it.
    return line + (buffer().lineStart(line) - line + inLine) / charsPerRow;
}

int TextView::Layouts::valueOf(const Row& r)
{
    const qint64 base = estimate(r.line, segmentStart(r.line, r.segment));
    qint64 next;
    if (r.segment + 1 < segments(r.line))
        next = estimate(r.line, segmentStart(r.line, r.segment + 1));
    else if (r.line + 1 < buffer().lineCount())
        next = estimate(r.line + 1, 0);
    else
        next = base + rows(r);
    // Rows past the estimate share the line's last value, so that values never go back.
    const qint64 value = std::min(base + r.row, std::max(base, next - 1));
    return int(std::min<qint64>(value, INT_MAX));
}

TextView::Layouts::Row TextView::Layouts::rowOfValue(qint64 value)
{
    const textbuf::TextBuffer& b = buffer();
    qint64 lo = 0, hi = b.lineCount() - 1;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo + 1) / 2;
        if (estimate(mid, 0) <= value)
            lo = mid;
        else
            hi = mid - 1;
    }
    Row r{lo, 0, 0};
    const qint64 count = segments(r.line);
    if (count > 1) {
        const Offset inLine = (value - r.line) * charsPerRow - (b.lineStart(r.line) - r.line);
        r.segment = std::clamp<qint64>(inLine / kSegment, 0, count - 1);
        while (r.segment > 0 && estimate(r.line, segmentStart(r.line, r.segment)) > value)
            --r.segment;
        while (r.segment + 1 < count &&
               estimate(r.line, segmentStart(r.line, r.segment + 1)) <= value)
            ++r.segment;
    }
    const qint64 row = value - estimate(r.line, segmentStart(r.line, r.segment));
    r.row = int(std::clamp<qint64>(row, 0, rows(r) - 1));
    return r;
}

void TextView::Layouts::syncScrollBar()
{
    QScrollBar* bar = view->verticalScrollBar();
    syncing = true;
    bar->setRange(0, valueOf(lastTopRow()));
    bar->setPageStep(view->rowsPerPage());
    bar->setSingleStep(1);
    // While the thumb is dragged it stays where the pointer has it.
    if (!bar->isSliderDown())
        bar->setValue(valueOf(top));
    syncing = false;
}

void TextView::Layouts::changed(const textbuf::Change& c)
{
    const qint64 first = c.line;
    const qint64 lastBefore = first + c.removed.breaks();
    const qint64 lines = c.inserted.breaks() - c.removed.breaks();
    const Offset chars = c.inserted.size() - c.removed.size();
    std::map<Key, Entry> kept;
    for (auto& [key, e] : cache) {
        if (key.line < first) {
            kept.emplace(key, std::move(e));
        } else if (key.line > lastBefore) {
            e.start += chars;
            kept.emplace(Key{key.line + lines, key.segment}, std::move(e));
        }
    }
    cache = std::move(kept);
    if (top.line > lastBefore)
        top.line += lines;
    else if (top.line > first)
        top = {first, 0, 0};
    // The last screen moves with the lines above it, and is found again where the change
    // reaches into it.
    if (lastTop && lastTop->line > lastBefore)
        lastTop->line += lines;
    else
        lastTop.reset();
}

void TextView::Layouts::clear()
{
    cache.clear();
    lastTop.reset();
}

void TextView::Layouts::evict()
{
    const size_t limit = size_t(std::max(64, 4 * view->rowsPerPage()));
    if (cache.size() <= limit)
        return;
    std::vector<quint64> uses;
    uses.reserve(cache.size());
    for (const auto& [key, e] : cache)
        uses.push_back(e.used);
    std::nth_element(uses.begin(), uses.end() - limit, uses.end());
    const quint64 oldestKept = *(uses.end() - limit);
    std::erase_if(cache, [&](const auto& item) { return item.second.used < oldestKept; });
}
