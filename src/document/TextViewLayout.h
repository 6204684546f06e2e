#pragma once

#include "document/TextView.h"

#include <QTextLayout>

#include <compare>
#include <map>
#include <memory>
#include <optional>

// The view's laid-out lines and where the view is scrolled to (TextView's own, private).
//
// A line is laid out in segments: a line of up to kWholeLine characters is one segment,
// a longer one is cut about every kSegment characters (where a row may end, never inside
// a character), so that a line of any length costs only the segments near the screen; a
// segment's end is a row's end. Each segment is one QTextLayout, cached while it is near the
// screen.
//
// The scroll position is a visual row: a line, a segment of it, a row of that segment.
// The vertical scroll bar counts rows by an estimate (a line's rows from its length and
// the characters a row holds), so that moving it costs no layout of what lies between.
struct TextView::Layouts {
    static constexpr textbuf::Offset kWholeLine = 10'000;
    static constexpr textbuf::Offset kSegment = 4'096;
    // How far a segment's end may move back to where a row may end, or on to the end of
    // a character.
    static constexpr textbuf::Offset kBreakReach = 128;
    static constexpr textbuf::Offset kGraphemeReach = 32;
    // Around the text, as the text widget's document margin.
    static constexpr int kMargin = 4;

    struct Row {
        qint64 line = 0;
        qint64 segment = 0;
        int row = 0;
        friend auto operator<=>(const Row&, const Row&) = default;
    };
    struct Key {
        qint64 line = 0;
        qint64 segment = 0;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Entry {
        std::unique_ptr<QTextLayout> layout;
        textbuf::Offset start = 0;  // the segment's first character, in the document
        textbuf::Offset length = 0; // its characters, without the composing text
        // The composing text inside it, at this offset of the segment (-1: none).
        qsizetype preeditAt = -1;
        quint64 used = 0;
    };

    explicit Layouts(TextView* owner) : view(owner) {}

    TextView* view;
    std::map<Key, Entry> cache;
    quint64 clock = 0;
    Row top;
    // The last top the view may scroll to (its last rows fill the area), once known.
    std::optional<Row> lastTop;
    // While the view sets its scroll bar itself.
    bool syncing = false;
    // The scroll bar's estimate: characters a row holds.
    qint64 charsPerRow = 80;
    // The width the cached layouts wrap at.
    qreal laidOutWidth = 0;

    const textbuf::TextBuffer& buffer() const { return *view->m_buffer; }
    qreal wrapWidth() const;
    int areaHeight() const;

    // Segments of a line: how many, and where each starts in it.
    qint64 segments(qint64 line) const;
    textbuf::Offset segmentStart(qint64 line, qint64 segment) const;
    Entry& entry(qint64 line, qint64 segment);
    Entry& entry(const Row& r) { return entry(r.line, r.segment); }
    int rows(const Row& r) { return entry(r).layout->lineCount(); }
    qreal rowHeight(const Row& r) { return entry(r).layout->lineAt(r.row).height(); }
    // The row after (before) r; false at the document's end (start).
    bool next(Row& r);
    bool previous(Row& r);
    Row lastRow();
    // The row the caret at offset is drawn in, and its position in that row's layout.
    Row rowOf(textbuf::Offset offset, int* positionInLayout = nullptr);
    // A layout position of entry e for a document offset in it, and back.
    static int toLayout(const Entry& e, textbuf::Offset offset);
    static textbuf::Offset fromLayout(const Entry& e, int position);

    // The y of a row's top in the area, when it lies within `limit` rows of the screen.
    std::optional<qreal> yOf(const Row& target, int limit);
    // The row at y in the area (any y: rows above and below the screen are walked to).
    Row rowAtY(qreal y, qreal* rowTop = nullptr);
    qreal topMargin() const { return top == Row{} ? kMargin : 0; }

    Row lastTopRow();
    void setTop(Row r);
    bool scrollBy(qint64 rows);
    void syncScrollBar();
    // The estimate of the rows above a row, for the scroll bar; and the row for a value.
    qint64 estimate(qint64 line, textbuf::Offset inLine) const;
    int valueOf(const Row& r);
    Row rowOfValue(qint64 value);

    // After a change of the text: the lines it touched go, the lines after it move.
    void changed(const textbuf::Change& c);
    void clear();
    // Keeps the cache to the lines near the screen.
    void evict();
};
