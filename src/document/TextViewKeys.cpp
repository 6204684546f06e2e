// The keys of the text view: every key Qt's plain-text widget takes, done on the buffer.
#include "document/TextView.h"

#include "document/LineWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using textbuf::Offset;
using textbuf::TextBuffer;

namespace {

// Text a key types, as the plain-text widget takes it: printable characters (and
// formatting ones with any modifiers), private use, a surrogate pair, a tab. Ctrl and
// Ctrl+Shift are shortcuts; Ctrl+Alt (AltGr) types.
bool typesText(const QKeyEvent* e)
{
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse || c == u'\t' ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// The keys an editable text takes before any shortcut of the window may, as Qt's text
// widgets do: plain and shifted keys that type or move, and the common editing chords.
bool isTextEditKey(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods == Qt::NoModifier || mods == Qt::ShiftModifier || mods == Qt::KeypadModifier) {
        if (e->key() < Qt::Key_Escape)
            return true;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return true;
        default:
            return false;
        }
    }
    for (const auto key : {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut,
                           QKeySequence::Redo, QKeySequence::Undo, QKeySequence::MoveToNextWord,
                           QKeySequence::MoveToPreviousWord, QKeySequence::MoveToStartOfDocument,
                           QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextWord,
                           QKeySequence::SelectPreviousWord, QKeySequence::SelectStartOfLine,
                           QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfBlock,
                           QKeySequence::SelectEndOfBlock, QKeySequence::SelectStartOfDocument,
                           QKeySequence::SelectEndOfDocument, QKeySequence::SelectAll}) {
        if (e->matches(key))
            return true;
    }
    return false;
}

// Ctrl+Y redoes too, as on the desktops whose key bindings give it (Qt's own X11
// bindings have only Ctrl+Shift+Z).
bool isRedo(const QKeyEvent* e)
{
    return e->matches(QKeySequence::Redo) ||
           e->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

// The cursor stop after (before) offset within its line, as Qt's text layout finds them
// for the plain-text widget: grapheme clusters; words parted by spaces and ASCII
// punctuation (so a run of Japanese without either is one word, as that widget moved);
// at the line's edge, across its break. A long line is read in a window around offset,
// widened while the stop found is at a window's edge that is not the line's; a word
// longer than kLongestStep characters is taken that many at a time.
constexpr Offset kLongestStep = Offset(1) << 24;

Offset stopFrom(const TextBuffer& b, Offset at, bool forward, QTextLayout::CursorMode mode)
{
    for (Offset half = mode == QTextLayout::SkipCharacters ? 256 : 2048;;
         half = std::min(half * 4, kLongestStep)) {
        const LineWindow w = LineWindow::around(b, at, half);
        if (forward && at >= w.lineEnd)
            return std::min(at + 1, b.size());
        if (!forward && at <= w.lineStart)
            return std::max<Offset>(at - 1, 0);
        const QString text = b.text(w.from, w.to);
        QTextLayout layout(text);
        const int inWindow = int(at - w.from);
        const int stop = forward ? layout.nextCursorPosition(inWindow, mode)
                                 : layout.previousCursorPosition(inWindow, mode);
        const bool atCut = forward ? (stop == text.size() && w.to < w.lineEnd)
                                   : (stop == 0 && w.from > w.lineStart);
        if (!atCut || half >= kLongestStep)
            return w.from + stop;
    }
}

} // namespace

bool TextView::handleShortcutOverride(QKeyEvent* e)
{
    // These keys are the Edit menu's shortcuts: leave them to the menu, so that they run
    // the window's own commands wherever the focus is.
    const QKeySequence seq(e->keyCombination());
    for (const auto key : {QKeySequence::Undo, QKeySequence::Cut, QKeySequence::Copy,
                           QKeySequence::Paste, QKeySequence::SelectAll}) {
        if (QKeySequence(QKeySequence::keyBindings(key).value(0)) == seq) {
            e->ignore();
            return true;
        }
    }
    // The keys that type and edit are the text's, not a shortcut's, while it is editable.
    if (!m_readOnly && isTextEditKey(e)) {
        e->accept();
        return true;
    }
    return false;
}

bool TextView::focusNextPrevChild(bool next)
{
    // Tab types a tab while the text is editable.
    if (!m_readOnly)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TextView::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (e->matches(QKeySequence::Copy)) {
        copy();
    } else if (moveByKey(e)) {
        // A move ends no step: typing after it joins the step before only where it goes on
        // where that step's text ended (the buffer's rule), as in Qt's text widgets, so a
        // move there and back, or a selection made and let go, leaves the typing one step.
    } else if (m_readOnly || !editByKey(e)) {
        e->ignore();
        return;
    } else {
        // An editing key, even one that changed nothing (Backspace at the start), makes Up
        // and Down start again from the caret's own x, as in Qt's text widgets.
        m_goalX = {};
    }
    e->accept();
    ensureCaretVisible();
}

bool TextView::moveByKey(QKeyEvent* e)
{
    enum class To { Char, Word, Row, RowEdge, Page, Document };
    struct MoveKey {
        QKeySequence::StandardKey move, select;
        To to;
        bool forward;
    };
    static constexpr MoveKey keys[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, To::Char, true},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, To::Char, false},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, To::Word, true},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, To::Word, false},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, To::Row, true},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, To::Row, false},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, To::RowEdge, true},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, To::RowEdge, false},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, To::Page, true},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, To::Page, false},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, To::Document, true},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, To::Document,
         false},
    };
    const auto key = std::find_if(std::begin(keys), std::end(keys), [e](const MoveKey& k) {
        return e->matches(k.move) || e->matches(k.select);
    });
    if (key == std::end(keys))
        return false;
    const bool select = e->matches(key->select);
    const bool forward = key->forward;
    const TextBuffer& b = *m_buffer;
    Offset to = m_caret;
    // The x a move up or down keeps: the caret's own, unless it has stayed where the last
    // such move put it.
    const auto goalX = [this] { return m_goalX.at == m_caret ? m_goalX.x : layoutX(m_caret); };
    switch (key->to) {
    case To::Char:
        // A selection, not extended, gives way to its own edge.
        if (!select && hasSelection())
            to = forward ? selectionEnd() : selectionStart();
        else
            to = stopFrom(b, m_caret, forward, QTextLayout::SkipCharacters);
        break;
    case To::Word:
        to = stopFrom(b, m_caret, forward, QTextLayout::SkipWords);
        break;
    case To::Row: {
        // The row above or below, at the x kept. From the first or last row a plain move
        // does nothing, and Shift selects to the start or the end of the text (as in Qt's
        // text widgets). The caret's row is brought on screen first: rows are found there.
        ensureCaretVisible();
        const qreal x = goalX();
        const auto [rowStart, rowEnd] = rowAround(m_caret);
        const QRect caret = caretRect(m_caret);
        if (forward ? rowEnd >= b.size() : rowStart == 0) {
            if (!select)
                return true;
            // A move to the text's edge: the x kept from here on is the caret's there.
            to = forward ? b.size() : 0;
            setSelection(m_anchor, to);
            m_goalX = {};
            return true;
        } else {
            to = offsetAtLayoutX(x, forward ? caret.bottom() + 1 : caret.top() - 1);
        }
        setSelection(select ? m_anchor : to, to);
        m_goalX = {m_caret, x};
        return true;
    }
    case To::RowEdge: {
        // A row the line wraps after ends, for End, before the space it wrapped at.
        const auto [rowStart, rowEnd] = rowAround(m_caret);
        const qint64 line = b.lineAt(m_caret);
        const bool wraps = rowEnd < b.lineStart(line) + b.lineLength(line);
        to = !forward                                                   ? rowStart
             : wraps && rowEnd > rowStart && b.at(rowEnd - 1).isSpace() ? rowEnd - 1
                                                                        : rowEnd;
        break;
    }
    case To::Page: {
        // A page of rows the area shows whole, the text scrolled with the caret so that
        // the caret stays where it was on the screen; at the first or last page, to the
        // first or last row.
        ensureCaretVisible();
        // On the last (first) row already, nothing moves, the selection neither, as in Qt's
        // text widgets.
        if (const auto [rowStart, rowEnd] = rowAround(m_caret);
            forward ? rowEnd >= b.size() : rowStart == 0)
            return true;
        const qreal x = goalX();
        const int y = caretRect(m_caret).center().y();
        const int rows = std::max(1, rowsPerPage());
        const bool scrolled = scrollByRows(forward ? rows : -rows);
        const int height = viewport()->height();
        to = offsetAtLayoutX(x, scrolled ? y : forward ? y + height : y - height);
        setSelection(select ? m_anchor : to, to);
        m_goalX = {m_caret, x};
        return true;
    }
    case To::Document:
        to = forward ? b.size() : 0;
        break;
    }
    // Any other move takes up the caret's own x again, even one that leaves the caret where
    // it was (End at the line's end), as in Qt's text widgets.
    m_goalX = {};
    setSelection(select ? m_anchor : to, to);
    return true;
}

bool TextView::editByKey(QKeyEvent* e)
{
    using Merge = TextBuffer::Merge;
    TextBuffer& b = *m_buffer;
    const auto removeTo = [&](Offset other, Merge merge) {
        if (hasSelection()) {
            deleteSelection();
            return;
        }
        const Offset from = std::min(m_caret, other);
        const Offset to = std::max(m_caret, other);
        if (from == to)
            return;
        // A line break taken is a step of its own, as in Qt's text widgets: the characters
        // taken before and after it are steps apart from it.
        if (merge == Merge::Deleting && b.text(from, to).contains(u'\n'))
            merge = Merge::Own;
        b.replace(from, to, QStringView(), merge);
        setCaret(from);
    };
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool plain = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const quint64 changes = m_changes;
    if (e->key() == Qt::Key_Backspace && !(mods & ~Qt::ShiftModifier)) {
        // One character, a surrogate pair whole, a break whole (CRLF too).
        Offset from = std::max<Offset>(m_caret - 1, 0);
        if (from > 0 && b.at(from).isLowSurrogate() && b.at(from - 1).isHighSurrogate())
            --from;
        removeTo(from, Merge::Deleting);
    } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain) {
        // Shift+Enter too makes a line of its own, in the document's own end.
        insertText(u"\n", Merge::Own);
    } else if (e->matches(QKeySequence::Undo)) {
        undo();
    } else if (isRedo(e)) {
        redo();
    } else if (e->matches(QKeySequence::Cut)) {
        cut();
    } else if (e->keyCombination() ==
                   QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Insert) &&
               QGuiApplication::clipboard()->supportsSelection()) {
        // As in Qt's text widgets: the X primary selection.
        insertText(QGuiApplication::clipboard()->text(QClipboard::Selection));
    } else if (e->matches(QKeySequence::Paste)) {
        paste();
    } else if (e->matches(QKeySequence::Delete)) {
        removeTo(stopFrom(b, m_caret, true, QTextLayout::SkipCharacters), Merge::Deleting);
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        removeTo(stopFrom(b, m_caret, true, QTextLayout::SkipWords), Merge::Own);
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        removeTo(stopFrom(b, m_caret, false, QTextLayout::SkipWords), Merge::Own);
    } else if (e->matches(QKeySequence::DeleteEndOfLine)) {
        // The rest of the line, its break left.
        // (from the anchor, with a selection, as the plain-text widget does).
        const qint64 line = b.lineAt(m_caret);
        const Offset end = b.lineStart(line) + b.lineLength(line);
        if (hasSelection()) {
            const Offset from = std::min(m_anchor, end);
            b.replace(from, std::max(m_anchor, end), QStringView(), Merge::Own);
            setCaret(from);
        } else {
            removeTo(end, Merge::Own);
        }
    } else if (typesText(e)) {
        insertText(e->text(), Merge::Typing);
        return true;
    } else {
        return false;
    }
    // Only typing and single characters taken join the steps around them; a key that
    // changed nothing (Ctrl+Delete at the end) leaves the step open, as Qt's text widgets do.
    if (m_changes != changes &&
        !(e->key() == Qt::Key_Backspace || e->matches(QKeySequence::Delete)))
        b.endStep();
    return true;
}
