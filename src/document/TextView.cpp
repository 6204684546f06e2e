// The view's document, caret and selection, its editing operations, read-only and the
// caret's blink.
#include "document/TextView.h"

#include "document/TextViewLayout.h"
#include "document/TextViewMouse.h"
#include "platform/Clipboard.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleHints>

using textbuf::Offset;

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent), m_layouts(std::make_unique<Layouts>(this)),
      m_mouse(std::make_unique<Mouse>()), m_buffer(std::make_unique<textbuf::TextBuffer>())
{
    // Lines wrap at the area's width: nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAcceptDrops(true);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &TextView::scrollBarAction);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, &TextView::scrollBarMoved);
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this,
            &TextView::restartBlink);
    m_listener = m_buffer->addListener([this](const textbuf::Change* c) { bufferChanged(c); });
    applyInputSettings();
    relayout();
    restartBlink();
}

TextView::~TextView()
{
    m_buffer->removeListener(m_listener);
}

std::unique_ptr<textbuf::TextBuffer>
TextView::setBuffer(std::unique_ptr<textbuf::TextBuffer> buffer)
{
    m_buffer->removeListener(m_listener);
    std::unique_ptr<textbuf::TextBuffer> before = std::exchange(m_buffer, std::move(buffer));
    m_listener = m_buffer->addListener([this](const textbuf::Change* c) { bufferChanged(c); });
    bufferChanged(nullptr);
    return before;
}

void TextView::bufferChanged(const textbuf::Change* change)
{
    Layouts& layouts = *m_layouts;
    ++m_changes;
    // The word or line a double or triple click chose is no longer where it was: Shift+click
    // selects by characters again.
    m_mouse->unit = Mouse::Unit::Character;
    if (!change) {
        // A new content: shown from its start.
        layouts.clear();
        layouts.top = {};
        m_caret = m_anchor = 0;
        m_editEnd = 0;
        layouts.setTop({});
        viewport()->update();
        emit textChanged();
        emit caretMoved();
        emit selectionChanged();
        inputFollowsChange(nullptr);
        return;
    }
    layouts.changed(*change);
    const Offset removedEnd = change->at + change->removed.size();
    const Offset shift = change->inserted.size() - change->removed.size();
    // Offsets after the change move with the text; those in what it removed go to its start.
    const auto follow = [&](Offset at) {
        if (at >= removedEnd)
            return at + shift;
        return std::min(at, change->at);
    };
    const Offset caret = follow(m_caret);
    const Offset anchor = follow(m_anchor);
    m_editEnd = change->at + change->inserted.size();
    layouts.setTop(layouts.top);
    viewport()->update();
    emit textChanged();
    if (caret != m_caret || anchor != m_anchor) {
        m_caret = caret;
        m_anchor = anchor;
        emit caretMoved();
        emit selectionChanged();
    }
    inputFollowsChange(change);
}

QString TextView::selectedText() const
{
    return m_buffer->text(selectionStart(), selectionEnd());
}

void TextView::setSelection(Offset anchor, Offset caret)
{
    const textbuf::TextBuffer& b = *m_buffer;
    const auto fit = [&b](Offset at) {
        at = std::clamp<Offset>(at, 0, b.size());
        if (at > 0 && at < b.size() && b.at(at - 1).isHighSurrogate() && b.at(at).isLowSurrogate())
            --at;
        return at;
    };
    anchor = fit(anchor);
    caret = fit(caret);
    if (anchor == m_anchor && caret == m_caret)
        return;
    const bool selectionMoved =
        (hasSelection() || anchor != caret) &&
        (std::min(anchor, caret) != selectionStart() || std::max(anchor, caret) != selectionEnd());
    m_anchor = anchor;
    m_caret = caret;
    restartBlink();
    emit caretMoved();
    if (selectionMoved) {
        emit selectionChanged();
        selectionToPrimary();
    }
}

void TextView::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    applyInputSettings();
    restartBlink();
}

void TextView::insertText(QStringView text, textbuf::TextBuffer::Merge merge)
{
    if (m_readOnly || (text.isEmpty() && !hasSelection()))
        return;
    m_buffer->replace(selectionStart(), selectionEnd(), text, merge);
    setCaret(m_editEnd);
    ensureCaretVisible();
}

void TextView::deleteSelection()
{
    if (m_readOnly || !hasSelection())
        return;
    const Offset from = selectionStart();
    m_buffer->replace(from, selectionEnd(), QStringView());
    setCaret(from);
    ensureCaretVisible();
}

void TextView::cut()
{
    if (m_readOnly || !hasSelection())
        return;
    copy();
    deleteSelection();
}

void TextView::copy() const
{
    if (hasSelection())
        Clipboard::SetText(selectedText());
}

void TextView::paste()
{
    if (m_readOnly)
        return;
    const QString text = Clipboard::GetText();
    if (!text.isEmpty())
        insertText(text);
}

void TextView::selectAll()
{
    setSelection(0, m_buffer->size());
}

// With nothing to undo (redo) the typing step stays open, as in Qt's text widgets.
void TextView::undo()
{
    if (!m_readOnly && m_buffer->canUndo())
        caretAfter(m_buffer->undo());
}

void TextView::redo()
{
    if (!m_readOnly && m_buffer->canRedo())
        caretAfter(m_buffer->redo());
}

void TextView::caretAfter(std::optional<textbuf::TextBuffer::Placed> placed)
{
    // The caret goes after the text the step put back, as the text widget's undo does.
    if (placed) {
        setCaret(placed->to);
        ensureCaretVisible();
    }
}

void TextView::restartBlink()
{
    // The caret shows where typing goes: only with the focus, and not while the text is
    // read-only. It blinks at the style's rate, half the flash time on and half off; a
    // flash time of 0 means it does not blink.
    m_blink.stop();
    m_caretShown = hasFocus() && !m_readOnly;
    const int flash = QApplication::cursorFlashTime();
    if (m_caretShown && flash >= 2)
        m_blink.start(flash / 2, this);
    viewport()->update();
}

bool TextView::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride && handleShortcutOverride(static_cast<QKeyEvent*>(e)))
        return true;
    return QAbstractScrollArea::event(e);
}

void TextView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(caretRect().adjusted(-1, 0, 1, 0));
        return;
    }
    if (e->timerId() == m_mouse->autoScroll.timerId()) {
        autoScroll();
        return;
    }
    QAbstractScrollArea::timerEvent(e);
}

void TextView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    restartBlink();
}

void TextView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    restartBlink();
}

void TextView::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
        relayout();
        break;
    case QEvent::ActivationChange:
        // The selection's colours are the inactive ones while the window is.
        viewport()->update();
        break;
    default:
        break;
    }
}
