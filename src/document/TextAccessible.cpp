/*
 * Presents a TextView to Qt's accessibility layer, answering queries about its text and carrying
 * out edits asked for through it. Queries arrive with int offsets, which base(), offsetOf() and
 * intOf() convert to and from 64-bit buffer offsets; since base() follows the caret, an int offset
 * keeps its meaning in a very long document only until the caret moves. Reading by unit goes
 * through unitAt(), and every edit goes through replaceText(). In the other direction, caret,
 * selection and text changes become events that send() delivers, and they are built only while
 * something listens.
 */
#include "document/TextAccessible.h"

#include "document/LineWindow.h"
#include "document/TextView.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;
using textbuf::Offset;
using textbuf::TextBuffer;

namespace {

// The factory handed to Qt, which calls it with a class name and the object. A null result leaves
// the object to other factories.
QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    if (className == u"TextView"_s)
        if (auto* view = qobject_cast<TextView*>(object))
            return new TextAccessible(view);
    return nullptr;
}

// Words and sentences are found in this much of their line either side of the offset.
constexpr Offset kUnitWindow = 4096;

} // namespace

void (*TextAccessible::eventSink)(QAccessibleEvent* e) = nullptr;

namespace {

// Whether anyone listens: the events cost the text they carry.
bool listened()
{
    return TextAccessible::eventSink || QAccessible::isActive();
}

// The events are locals of the callers, so a sink must copy what it wants to keep after it
// returns.
void send(QAccessibleEvent* e)
{
    if (TextAccessible::eventSink)
        TextAccessible::eventSink(e);
    else
        QAccessible::updateAccessibility(e);
}

} // namespace

// The lambdas capture view and not this, so they do not depend on how long the interface lives,
// and having view as context ends the connections with it. Caret and selection events start only
// once an interface has been made.
TextAccessible::TextAccessible(TextView* view) : QAccessibleWidget(view, QAccessible::EditableText)
{
    // The caret and the selection, as they move, for a reader to follow.
    QObject::connect(view, &TextView::caretMoved, view, [view] {
        if (!listened())
            return;
        QAccessibleTextCursorEvent e(view, intOf(view, view->caret()));
        send(&e);
    });
    QObject::connect(view, &TextView::selectionChanged, view, [view] {
        if (!listened())
            return;
        // No selection is one at the caret, as Qt's text widgets tell it.
        QAccessibleTextSelectionEvent e(view, intOf(view, view->selectionStart()),
                                        intOf(view, view->selectionEnd()));
        send(&e);
    });
}

void TextAccessible::install()
{
    // A function-local static is initialised once, so repeated calls register the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

// Must run after the buffer has taken the change, because the inserted text is read back from it
// at change->at. A change that both removes and inserts is sent as one update event, a one-sided
// change as a remove or insert event, and one that does neither sends nothing.
void TextAccessible::tellChange(TextView* view, const textbuf::Change* change)
{
    if (!listened())
        return;
    const TextBuffer& b = view->buffer();
    if (!change) {
        // A new document: all of it is new.
        const Offset from = base(view);
        QAccessibleTextUpdateEvent e(view, 0, QString(),
                                     b.text(from, std::min(b.size(), from + kLongestText)));
        send(&e);
        return;
    }
    const int at = intOf(view, change->at);
    // The text inserted is read from the buffer, where it now is, up to kLongestText
    // characters; text removed, only when no longer than that.
    const Offset insertedSize = std::min<Offset>(change->inserted.size(), kLongestText);
    const QString inserted = b.text(change->at, change->at + insertedSize);
    // A longer removal is still reported at its position, but with an empty string, which avoids
    // building a huge copy.
    const QString removed =
        change->removed.size() <= kLongestText ? change->removed.text() : QString();
    if (change->removed.size() > 0 && change->inserted.size() > 0) {
        QAccessibleTextUpdateEvent e(view, at, removed, inserted);
        send(&e);
    } else if (change->removed.size() > 0) {
        QAccessibleTextRemoveEvent e(view, at, removed);
        send(&e);
    } else if (change->inserted.size() > 0) {
        QAccessibleTextInsertEvent e(view, at, inserted);
        send(&e);
    }
}

TextView* TextAccessible::view() const
{
    return static_cast<TextView*>(widget());
}

// Each cast moves the pointer to the matching base subobject before it turns into void*. Returning
// plain this would give Qt an address that is not that interface.
void* TextAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessible::State TextAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.selectableText = true;
    s.editable = !view()->isReadOnly();
    s.readOnly = view()->isReadOnly();
    return s;
}

QString TextAccessible::text(QAccessible::Text t) const
{
    // The value is cut by text(int, int) to the first 1048576 characters of the window.
    if (t == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

// With size 3000000000 and the caret at 2000000000, the caret less half a window is 926258177,
// which the upper bound lowers to 852516353, so that the window ends exactly at the document's
// end. The caret then reads as 1147483647.
Offset TextAccessible::base(const TextView* v)
{
    // A window of INT_MAX characters, the caret in its middle where the text allows.
    const Offset size = v->buffer().size();
    if (size <= INT_MAX)
        return 0;
    return std::clamp<Offset>(v->caret() - INT_MAX / 2, 0, size - INT_MAX);
}

Offset TextAccessible::offsetOf(const TextView* v, int offset)
{
    // The sum is made in Offset, so a large int offset added to the base does not overflow int.
    // Out-of-range offsets land on the nearest end of the document.
    return std::clamp<Offset>(base(v) + offset, 0, v->buffer().size());
}

int TextAccessible::intOf(const TextView* v, Offset offset)
{
    // A position outside the window becomes its nearest edge; for example, a selection start far
    // before the caret reads as 0.
    return int(std::clamp<Offset>(offset - base(v), 0, INT_MAX));
}

Offset TextAccessible::toOffset(int offset) const
{
    return offsetOf(view(), offset);
}

int TextAccessible::toInt(Offset offset) const
{
    return intOf(view(), offset);
}

void TextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const TextView* v = view();
    if (selectionIndex != 0 || !v->hasSelection())
        return;
    *startOffset = toInt(v->selectionStart());
    *endOffset = toInt(v->selectionEnd());
}

int TextAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void TextAccessible::addSelection(int startOffset, int endOffset)
{
    // One selection only: a new one takes the place of the old.
    setSelection(0, startOffset, endOffset);
}

void TextAccessible::removeSelection(int selectionIndex)
{
    // Relies on setCaret dropping the selection even when the caret stays where it is.
    if (selectionIndex == 0)
        view()->setCaret(view()->caret());
}

void TextAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // Both offsets are converted before the view changes, so they are measured from the same base.
    view()->setSelection(toOffset(startOffset), toOffset(endOffset));
}

int TextAccessible::cursorPosition() const
{
    return toInt(view()->caret());
}

void TextAccessible::setCursorPosition(int position)
{
    view()->setCaret(toOffset(position));
}

QString TextAccessible::text(int startOffset, int endOffset) const
{
    const Offset from = toOffset(startOffset);
    // An end before the start gives an empty text, as the lower bound is from.
    const Offset to = std::clamp(toOffset(endOffset), from, from + kLongestText);
    return view()->buffer().text(from, to);
}

int TextAccessible::characterCount() const
{
    const TextView* v = view();
    // In a document longer than INT_MAX, base() leaves at least INT_MAX characters after it, so
    // the count is then exactly INT_MAX.
    return int(std::min<Offset>(v->buffer().size() - base(v), INT_MAX));
}

// In "foo bar" with offset 5, the word boundaries are 0, 3, 4 and 7, so the word unit is [4, 7). A
// unit reaching past the window around offset is cut at the window's edge.
std::pair<Offset, Offset> TextAccessible::unitAt(Offset offset,
                                                 QAccessible::TextBoundaryType type) const
{
    const TextView* v = view();
    const TextBuffer& b = v->buffer();
    const LineWindow w = LineWindow::around(b, offset, kUnitWindow);
    const Offset lineStart = w.lineStart;
    const Offset lineEnd = w.lineEnd;
    switch (type) {
    case QAccessible::LineBoundary: {
        // A row as drawn, with the break after it when it ends its line.
        auto [from, to] = v->rowAround(offset);
        // In "abc" and "def" on two lines, offset 1 has row [0, 3) and gives [0, 4). A row that
        // merely wraps, or the last one of the document, has no break to add.
        if (to == lineEnd && to < b.size())
            ++to;
        return {from, to};
    }
    case QAccessible::ParagraphBoundary:
        return {lineStart, std::min(lineEnd + 1, b.size())};
    case QAccessible::NoBoundary:
        return {0, b.size()};
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
        break;
    }
    // At the document's end there is no break, and the unit is empty.
    if (offset == lineEnd)
        return {offset, std::min(offset + 1, b.size())}; // the break
    const Offset from = w.from;
    const Offset to = w.to;
    const QString text = b.text(from, to);
    const auto kind = type == QAccessible::CharBoundary   ? QTextBoundaryFinder::Grapheme
                      : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                          : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(kind, text);
    finder.setPosition(int(offset - from));
    const int inWindow = int(offset - from);
    const int start = finder.isAtBoundary() ? inWindow : finder.toPreviousBoundary();
    // toPreviousBoundary() may have moved the finder, so it is put back before looking forward;
    // otherwise the next boundary could be at or before offset.
    finder.setPosition(inWindow);
    const int end = finder.toNextBoundary();
    // The finder returns -1 when it finds no boundary, and the window's edge then stands in for
    // it.
    return {from + std::max(0, start), end < 0 ? to : from + end};
}

QString TextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                     int* startOffset, int* endOffset) const
{
    const Offset at = toOffset(offset);
    // No character stands at the document's end, so character, word, sentence and paragraph units
    // are empty there. A row can still be asked for, since the caret may stand on the last one.
    if (at >= view()->buffer().size() && boundaryType != QAccessible::NoBoundary &&
        boundaryType != QAccessible::LineBoundary) {
        *startOffset = *endOffset = toInt(at);
        return QString();
    }
    const auto [from, to] = unitAt(at, boundaryType);
    *startOffset = toInt(from);
    *endOffset = toInt(to);
    return text(*startOffset, *endOffset);
}

// Finds the start of the unit at offset, then takes the unit holding the character just before it.
// In "foo bar", the word before offset 5 is the space [3, 4), because the word at 5 starts at 4.
// At the document's end the search starts from the end itself.
QString TextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int* startOffset, int* endOffset) const
{
    const Offset at = toOffset(offset);
    const Offset start =
        at >= view()->buffer().size() && at > 0 ? at : unitAt(at, boundaryType).first;
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return QString();
    }
    return textAtOffset(toInt(start - 1), boundaryType, startOffset, endOffset);
}

// The end of the unit at offset is where the next one starts: in "foo bar", offset 1 gives the
// space at [3, 4), while offset 5 ends at 7, the document's end, and gives an empty text.
QString TextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const
{
    const Offset size = view()->buffer().size();
    const Offset at = toOffset(offset);
    const Offset end = at >= size ? size : unitAt(at, boundaryType).second;
    if (end >= size) {
        *startOffset = *endOffset = toInt(size);
        return QString();
    }
    return textAtOffset(toInt(end), boundaryType, startOffset, endOffset);
}

QRect TextAccessible::characterRect(int offset) const
{
    // The caret's place before the character, as wide as the character where the next
    // place is on the same row; in screen coordinates.
    const TextView* v = view();
    const Offset at = toOffset(offset);
    QRect r = v->caretRect(at);
    if (at < v->buffer().size()) {
        const QRect next = v->caretRect(at + 1);
        // QRect's right edge is inclusive, hence the 1 less. The last character of a row keeps the
        // caret's width, as the next place is on another row.
        if (next.top() == r.top() && next.left() > r.left())
            r.setRight(next.left() - 1);
    }
    return QRect(v->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int TextAccessible::offsetAtPoint(const QPoint& point) const
{
    const TextView* v = view();
    const QPoint p = v->viewport()->mapFromGlobal(point);
    // Points outside the viewport give -1 rather than the nearest character.
    if (!v->viewport()->rect().contains(p))
        return -1;
    return toInt(v->offsetAt(p));
}

void TextAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The caret goes to the text's start, which brings it on screen.
    Q_UNUSED(endIndex);
    TextView* v = view();
    v->setCaret(toOffset(startIndex));
    v->ensureCaretVisible();
}

QString TextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // Plain text: the same attributes everywhere.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

void TextAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void TextAccessible::insertText(int offset, const QString& text)
{
    // Equal offsets make an empty selection, so nothing is replaced.
    replaceText(offset, offset, text);
}

void TextAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    // As typing over a selection does, the caret after the new text.
    TextView* v = view();
    if (v->isReadOnly())
        return;
    // Swapped ends are put in order, and both are converted before setSelection() moves the caret,
    // which could shift the base in a very long document.
    const Offset from = toOffset(std::min(startOffset, endOffset));
    const Offset to = toOffset(std::max(startOffset, endOffset));
    v->setSelection(from, to);
    v->insertText(text);
}
