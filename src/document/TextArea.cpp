#include "document/TextArea.h"

#include "document/EditKeys.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent), m_model(document())
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's text layout takes tab stops in pixels of its 96 dots per inch and scales them
    // to the resolution of the screen the text is shown on.
    setTabStopDistance(twips::atDpi(kDefaultTabTwips, kLayoutDpi));
}

bool TextArea::event(QEvent* e)
{
    // These keys are the Edit menu's shortcuts: leave them to the menu, so that they run
    // the window's own commands wherever the focus is.
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* ke = static_cast<QKeyEvent*>(e);
        const QKeySequence seq(ke->keyCombination());
        for (const auto key : {QKeySequence::Undo, QKeySequence::Cut, QKeySequence::Copy,
                               QKeySequence::Paste, QKeySequence::SelectAll}) {
            if (QKeySequence(QKeySequence::keyBindings(key).value(0)) == seq) {
                e->ignore();
                return true;
            }
        }
    }
    return QPlainTextEdit::event(e);
}

void TextArea::keyPressEvent(QKeyEvent* e)
{
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    if (handleLineKeys(e) || handleWordKeys(e))
        return;
    // Characters the text document would take for breaks of its own go in marked.
    if (!e->text().isEmpty() && DocumentModel::needsMarking(e->text()) &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QTextCursor c = textCursor();
        DocumentModel::insert(c, e->text());
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        cutSelection();
        return;
    }
    // Where lines share a block, Qt lays the whole block out again after every edit in it,
    // and the block's own line ends are in its table (see EndTable), which an edit inside
    // would leave behind: a key that edits there does what the widget would do, through
    // the model, once the lines have blocks of their own.
    QTextDocument* doc = document();
    QTextCursor c = textCursor();
    std::optional<Removal> removal = singleRemoval(e);
    const bool continues = removal && m_removal && m_removal->backward == removal->backward &&
                           m_removal->format == removal->format && m_removal->at == c.position() &&
                           m_removal->steps == doc->availableUndoSteps();
    if (const auto range = editkeys::touched(e, c, overwriteMode());
        continues || (range && (DocumentModel::packedAt(doc, range->from) ||
                                DocumentModel::packedAt(doc, range->to)))) {
        if (continues) {
            c.joinPreviousEditBlock();
            editkeys::apply(e, c, overwriteMode());
            c.endEditBlock();
        } else if (DocumentModel::edit(c, {range->from, range->to}, [&] {
                       editkeys::apply(e, c, overwriteMode());
                   }) != DocumentModel::Unpacking::Done) {
            removal.reset();
        }
        if (removal) {
            removal->at = c.position();
            removal->steps = doc->availableUndoSteps();
        }
        m_removal = removal;
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    m_removal.reset();
    QPlainTextEdit::keyPressEvent(e);
}

std::optional<TextArea::Removal> TextArea::singleRemoval(const QKeyEvent* e) const
{
    QTextCursor c = textCursor();
    bool backward = false;
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))
        backward = true;
    else if (!e->matches(QKeySequence::Delete))
        return std::nullopt;
    if (c.hasSelection() || (backward ? c.atBlockStart() : c.atBlockEnd()))
        return std::nullopt;
    // The format of the character before the cursor, the one Backspace takes.
    if (!backward)
        c.movePosition(QTextCursor::NextCharacter);
    return Removal{backward, c.charFormat(), 0, 0};
}

void TextArea::inputMethodEvent(QInputMethodEvent* e)
{
    // Composing takes the selection out as it starts; a commit replaces the characters it
    // names around the cursor (none: the cursor itself).
    const QString commit = e->commitString();
    const QTextCursor at = textCursor();
    const bool commits = !commit.isEmpty() || e->replacementLength() > 0;
    const bool composing = commits || e->preeditString() != at.block().layout()->preeditAreaText();
    const bool edits = composing && (commits || at.hasSelection());
    const int last = document()->characterCount() - 1;
    const int from = std::clamp(
        std::min(at.selectionStart(), at.selectionStart() + e->replacementStart()), 0, last);
    const int to =
        std::clamp(std::max(at.selectionEnd(),
                            at.selectionEnd() + e->replacementStart() + e->replacementLength()),
                   0, last);
    if (isReadOnly() || (!DocumentModel::needsMarking(commit) &&
                         !(edits && (DocumentModel::packedAt(document(), from) ||
                                     DocumentModel::packedAt(document(), to))))) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    // The edit goes in through the model (marked, and after unpacking packed lines, as one
    // undo step); Qt then shows the rest, the text being composed.
    QTextCursor c = textCursor();
    if (edits) {
        DocumentModel::edit(c, {from, to}, [&] {
            c.beginEditBlock();
            c.removeSelectedText();
            if (e->replacementLength() > 0 || e->replacementStart() != 0) {
                const int start = c.position() + e->replacementStart();
                c.setPosition(start);
                c.setPosition(start + e->replacementLength(), QTextCursor::KeepAnchor);
            }
            DocumentModel::insert(c, commit);
            c.endEditBlock();
        });
        setTextCursor(c);
    }
    QInputMethodEvent rest(e->preeditString(), e->attributes());
    QPlainTextEdit::inputMethodEvent(&rest);
    e->accept();
}

void TextArea::dropEvent(QDropEvent* e)
{
    // A move within the text takes the dragged text out of its place too.
    const QTextCursor c = textCursor();
    const bool move = e->source() == viewport() && e->dropAction() == Qt::MoveAction;
    const int at = cursorForPosition(e->position().toPoint()).position();
    QTextDocument* doc = document();
    // The drag unpacked the dragged text's blocks as a step of its own, and nothing came
    // after it: the drop joins that step.
    const bool joins = m_drag && doc->availableUndoSteps() == m_drag->unpackedAt;
    if (isReadOnly() || !e->mimeData()->hasText() ||
        !(joins || DocumentModel::packedAt(doc, at) ||
          (move && (DocumentModel::packedAt(doc, c.selectionStart()) ||
                    DocumentModel::packedAt(doc, c.selectionEnd()))))) {
        QPlainTextEdit::dropEvent(e);
        return;
    }
    // The drop as the widget does it, through the model: its feedback goes, the dragged
    // text leaves its place and goes in at the drop's.
    QDragLeaveEvent leave;
    QPlainTextEdit::dragLeaveEvent(&leave);
    QTextCursor dragged = c;
    QTextCursor into(doc);
    into.setPosition(at);
    const QString text = e->mimeData()->text();
    const auto drop = [&] {
        into.beginEditBlock();
        if (move)
            dragged.removeSelectedText();
        DocumentModel::insert(into, text);
        into.endEditBlock();
    };
    if (joins) {
        into.joinPreviousEditBlock();
        DocumentModel::unpack(doc, at);
        drop();
        into.endEditBlock();
        m_drag->droppedHere = true;
    } else if (move) {
        DocumentModel::edit(into, {at, c.selectionStart(), c.selectionEnd()}, drop);
    } else {
        DocumentModel::edit(into, {at}, drop);
    }
    setTextCursor(into);
    ensureCursorVisible();
    e->acceptProposedAction();
}

void TextArea::mouseMoveEvent(QMouseEvent* e)
{
    // A drag of the selection starts (and ends) in here.
    m_inMouseMove = true;
    QPlainTextEdit::mouseMoveEvent(e);
    m_inMouseMove = false;
    if (m_drag)
        dragEnded();
}

void TextArea::dragBegins()
{
    // The widget takes dragged text out of its place itself once it was dropped into
    // another window, after the drag: its blocks are unpacked before, as a step of
    // their own, which dragEnded() folds into what the drag did.
    QTextCursor c = textCursor();
    const int from = c.selectionStart();
    const int to = c.selectionEnd();
    if (DocumentModel::unpackAt(c, {from, to}))
        m_drag = Drag{from, to, document()->availableUndoSteps()};
}

void TextArea::dragEnded()
{
    const Drag drag = *m_drag;
    m_drag.reset();
    if (drag.droppedHere)
        return;
    QTextDocument* doc = document();
    const bool moved = doc->availableUndoSteps() != drag.unpackedAt;
    // Copied, or dropped nowhere: the blocks go back as they were.
    doc->undo();
    QTextCursor c(doc);
    if (moved) {
        // Moved into another window: the unpacking and the removal become one step.
        doc->undo();
        c.setPosition(drag.from);
        c.setPosition(drag.to, QTextCursor::KeepAnchor);
        DocumentModel::remove(c);
    } else {
        doc->clearUndoRedoStacks(QTextDocument::RedoStack);
        c.setPosition(drag.from);
        c.setPosition(drag.to, QTextCursor::KeepAnchor);
    }
    setTextCursor(c);
}

void TextArea::contextMenuEvent(QContextMenuEvent* e)
{
    // The menu's Cut and Delete remove through the model; Paste inserts through
    // insertFromMimeData.
    QMenu* menu = createStandardContextMenu(e->pos());
    for (QAction* a : menu->actions()) {
        const QString name = a->objectName();
        if (name != u"edit-cut" && name != u"edit-delete")
            continue;
        disconnect(a, &QAction::triggered, nullptr, nullptr);
        connect(a, &QAction::triggered, this,
                name == u"edit-cut" ? &TextArea::cutSelection : &TextArea::deleteSelection);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TextArea::cutSelection()
{
    if (isReadOnly() || !textCursor().hasSelection())
        return;
    copy();
    deleteSelection();
}

void TextArea::deleteSelection()
{
    if (isReadOnly())
        return;
    QTextCursor c = textCursor();
    DocumentModel::remove(c);
    setTextCursor(c);
    ensureCursorVisible();
}

bool TextArea::handleWordKeys(QKeyEvent* e)
{
    // Word moves and deletions read a long line's joined blocks as one line.
    enum { Move, Select, Delete } what;
    bool forward;
    if (e->matches(QKeySequence::MoveToNextWord) || e->matches(QKeySequence::MoveToPreviousWord))
        what = Move;
    else if (e->matches(QKeySequence::SelectNextWord) ||
             e->matches(QKeySequence::SelectPreviousWord))
        what = Select;
    else if (e->matches(QKeySequence::DeleteEndOfWord) ||
             e->matches(QKeySequence::DeleteStartOfWord))
        what = Delete;
    else
        return false;
    forward = e->matches(QKeySequence::MoveToNextWord) ||
              e->matches(QKeySequence::SelectNextWord) || e->matches(QKeySequence::DeleteEndOfWord);
    QTextCursor c = textCursor();
    if (what == Delete && c.hasSelection())
        return false;
    const int to = m_model.wordMove(c.position(), forward);
    if (to < 0)
        return false;
    c.setPosition(to, what == Move ? QTextCursor::MoveAnchor : QTextCursor::KeepAnchor);
    if (what == Delete)
        DocumentModel::remove(c);
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

bool TextArea::handleLineKeys(QKeyEvent* e)
{
    const bool plainKey =
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    QTextCursor c = textCursor();
    const int at = c.position();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Every new line is a line break of its own, never a join, and Shift+Enter
        // makes a line too rather than a separator inside the line.
        if (!plainKey)
            return false;
        DocumentModel::insert(c, QStringLiteral("\n"));
        break;
    case Qt::Key_Backspace:
        // A join is not in the text: take the character before it with it.
        if (!plainKey || c.hasSelection() || !c.atBlockStart() || !DocumentModel::isJoin(c.block()))
            return false;
        DocumentModel::edit(c, {std::max(0, at - 2), at}, [&c] {
            c.beginEditBlock();
            c.deletePreviousChar();
            c.deletePreviousChar();
            c.endEditBlock();
        });
        break;
    case Qt::Key_Delete:
        if (!plainKey || c.hasSelection() || !c.atBlockEnd() ||
            !DocumentModel::isJoin(c.block().next()))
            return false;
        DocumentModel::edit(c, {at, std::min(at + 2, document()->characterCount() - 1)}, [&c] {
            c.beginEditBlock();
            c.deleteChar();
            c.deleteChar();
            c.endEditBlock();
        });
        break;
    default:
        return false;
    }
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

QMimeData* TextArea::createMimeDataFromSelection() const
{
    // Copied and dragged text is the document's text, as Text() gives it.
    const QTextCursor c = textCursor();
    auto* mime = new QMimeData;
    mime->setText(m_model.text(c.selectionStart(), c.selectionEnd()));
    // Asked for while the mouse moves from a press in the selection: a drag begins.
    if (m_inMouseMove && m_pressInSelection && !isReadOnly() && !m_drag)
        const_cast<TextArea*>(this)->dragBegins();
    return mime;
}

void TextArea::mouseDoubleClickEvent(QMouseEvent* e)
{
    QPlainTextEdit::mouseDoubleClickEvent(e);
    m_lastDoubleClick.start();
}

void TextArea::mousePressEvent(QMouseEvent* e)
{
    const bool triple = m_lastDoubleClick.isValid() &&
                        m_lastDoubleClick.elapsed() < QApplication::doubleClickInterval();
    // Where the click fell, before selecting the block scrolls the view.
    const int clickedAt = cursorForPosition(e->position().toPoint()).position();
    const QTextCursor c = textCursor();
    m_pressInSelection = e->button() == Qt::LeftButton && c.hasSelection() &&
                         clickedAt >= c.selectionStart() && clickedAt <= c.selectionEnd();
    QPlainTextEdit::mousePressEvent(e);
    if (triple && e->button() == Qt::LeftButton)
        selectLineAt(clickedAt);
}

void TextArea::selectLineAt(int clickedAt)
{
    // A triple click selects a block and the break after it. Where a block holds several
    // lines, or a long line runs over several joined blocks, select the clicked line and
    // the line end after it instead.
    if (!textCursor().hasSelection())
        return;
    const auto [start, end] = m_model.lineAround(clickedAt);
    QTextCursor c = textCursor();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(c);
    ensureCursorVisible();
}

void TextArea::adopt(QTextDocument* doc, const QString& lineEnd)
{
    doc->setParent(this);
    // The same font and options (tab stops, wrapping) as before, set before any layout.
    doc->setDefaultFont(font());
    doc->setDefaultTextOption(document()->defaultTextOption());
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    // The widget deletes a document it made itself; one adopted earlier is ours to delete.
    QTextDocument* old = document();
    const bool ours = old && old->parent() == this;
    setDocument(doc);
    m_model = DocumentModel(doc, lineEnd);
    m_removal.reset();
    if (ours)
        delete old;
}

void TextArea::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText()) {
        QTextCursor c = textCursor();
        DocumentModel::insert(c, source->text());
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}
