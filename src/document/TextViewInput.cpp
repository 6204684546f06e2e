// Input methods in the text view: the composing text shown at the caret, commits and
// replacements, and what the input method asks of the text around the caret.
#include "document/TextView.h"

#include "document/LineWindow.h"
#include "document/TextAccessible.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QScopedValueRollback>
#include <QTextCharFormat>

#include <algorithm>
#include <climits>

using textbuf::Offset;
using textbuf::TextBuffer;

namespace {

// The text an input method is given around the caret: the caret's line, or, in a long
// line, this many characters either side of the caret.
constexpr Offset kSurroundingHalf = 1024;

LineWindow surrounding(const TextBuffer& b, Offset caret)
{
    return LineWindow::around(b, caret, kSurroundingHalf);
}

int clampedInt(Offset v)
{
    return int(std::clamp<Offset>(v, INT_MIN, INT_MAX));
}

// The view whose inputMethodEvent() runs: the caret it moves is the input method's.
TextView* g_composingIn = nullptr;

} // namespace

void TextView::applyInputSettings()
{
    // An input method composes only into text that may be edited, as in Qt's text widgets.
    setAttribute(Qt::WA_InputMethodEnabled, !m_readOnly);
    // Text made read-only while an input method composes into it (a load or a save
    // begins): the composing ends, and its text goes.
    if (m_readOnly && !m_preedit.text.isEmpty()) {
        QGuiApplication::inputMethod()->reset();
        m_preedit = Preedit();
        preeditChanged();
    }
    TextAccessible::install();
    connect(this, &TextView::caretMoved, this, &TextView::commitPreedit, Qt::UniqueConnection);
}

void TextView::commitPreedit()
{
    if (m_preedit.text.isEmpty() || g_composingIn == this)
        return;
    // As in Qt's text widgets, the input method commits what it composed where it composed
    // it (its commit comes back as an event), and the caret goes on to its new place, which
    // the text committed before it moves on.
    const QScopedValueRollback inside(g_composingIn, this);
    const Offset anchor = m_anchor, caret = m_caret;
    const Offset at = std::clamp<Offset>(m_preedit.at, 0, m_buffer->size());
    const Offset size = m_buffer->size();
    setCaret(at);
    QGuiApplication::inputMethod()->commit();
    if (!m_preedit.text.isEmpty()) {
        m_preedit = Preedit();
        preeditChanged();
    }
    const Offset inserted = m_buffer->size() - size;
    const auto follow = [&](Offset p) {
        return p > at || (p == at && inserted > 0) ? p + inserted : p;
    };
    setSelection(follow(anchor), follow(caret));
    updateMicroFocus();
}

void TextView::inputFollowsChange(const textbuf::Change* change)
{
    TextAccessible::tellChange(this, change);
}

QList<QTextLayout::FormatRange> TextView::preeditFormats(int at) const
{
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute& a : m_preedit.attributes) {
        if (a.type != QInputMethodEvent::TextFormat || a.length <= 0)
            continue;
        const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
        if (!f.isValid())
            continue;
        const int start = std::clamp(a.start, 0, int(m_preedit.text.size()));
        const int length = std::min(a.length, int(m_preedit.text.size()) - start);
        if (length > 0)
            formats.append({at + start, length, f});
    }
    std::stable_sort(formats.begin(), formats.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    return formats;
}

void TextView::inputMethodEvent(QInputMethodEvent* e)
{
    const QScopedValueRollback inside(g_composingIn, this);
    const QString commit = e->commitString();
    const bool commits = !commit.isEmpty() || e->replacementLength() > 0;
    const bool composing = commits || e->preeditString() != m_preedit.text;
    if (m_readOnly || (!composing && e->attributes().isEmpty())) {
        e->ignore();
        return;
    }
    // Composing takes the selection out as it starts, as an edit of its own; a commit
    // replaces the characters it names around the caret (none: it goes in at the caret).
    // A commit that comes with no composing before it takes the selection in the same
    // step: one Undo gives the selected text back.
    const bool tookSelection = composing && hasSelection();
    if (tookSelection) {
        deleteSelection();
        if (!commits)
            m_buffer->endStep();
    }
    if (commits) {
        const Offset size = m_buffer->size();
        Offset from = std::clamp<Offset>(m_caret + e->replacementStart(), 0, size);
        Offset to = std::clamp<Offset>(from + e->replacementLength(), from, size);
        if (from > 0 && from < size && m_buffer->at(from).isLowSurrogate())
            --from;
        if (to > 0 && to < size && m_buffer->at(to).isLowSurrogate())
            ++to;
        // The caret keeps its place in the text around; in or at the start of the
        // characters replaced, it follows the commit.
        const Offset caret = m_caret;
        m_buffer->replace(from, to, commit,
                          tookSelection ? TextBuffer::Merge::Join : TextBuffer::Merge::Own);
        m_buffer->endStep();
        const Offset inserted = m_buffer->size() - (size - (to - from));
        setCaret(caret >= to     ? caret + inserted - (to - from)
                 : caret >= from ? from + inserted
                                 : caret);
    }
    // The input method may place the caret, or a selection, in the text around it.
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type != QInputMethodEvent::Selection)
            continue;
        const Offset base = surrounding(*m_buffer, m_caret).from;
        setSelection(base + a.start, base + a.start + a.length);
    }
    Preedit next;
    next.text = e->preeditString();
    next.attributes = e->attributes();
    next.cursor = int(next.text.size());
    next.at = m_caret;
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            next.cursor = std::clamp(a.start, 0, int(next.text.size()));
            next.cursorShown = a.length != 0;
        }
    }
    m_preedit = std::move(next);
    preeditChanged();
    ensureCaretVisible();
    updateMicroFocus();
    e->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TextBuffer& b = *m_buffer;
    // Rectangles in this widget's coordinates: the viewport's moved by where it sits.
    const auto placed = [this](QRect r) { return QRectF(r.translated(viewport()->pos())); };
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled() && !m_readOnly;
    case Qt::ImReadOnly:
        return m_readOnly;
    case Qt::ImCursorRectangle:
        // While composing, the caret is the composing text's own cursor: the candidate
        // window goes there.
        return placed(caretRect(m_caret));
    case Qt::ImAnchorRectangle:
        return placed(caretRect(m_anchor));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return clampedInt(m_caret - surrounding(b, m_caret).from);
    case Qt::ImAnchorPosition: {
        const LineWindow around = surrounding(b, m_caret);
        return clampedInt(std::clamp(m_anchor, around.from, around.to) - around.from);
    }
    case Qt::ImSurroundingText: {
        const LineWindow around = surrounding(b, m_caret);
        return b.text(around.from, around.to);
    }
    case Qt::ImCurrentSelection: {
        // The part of the selection in the text around the caret.
        const LineWindow around = surrounding(b, m_caret);
        const Offset from = std::clamp(selectionStart(), around.from, around.to);
        const Offset to = std::clamp(selectionEnd(), around.from, around.to);
        return b.text(from, to);
    }
    case Qt::ImAbsolutePosition:
        return clampedInt(m_caret);
    case Qt::ImMaximumTextLength:
        return QVariant(); // no limit
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
