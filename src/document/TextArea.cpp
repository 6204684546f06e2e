#include "document/TextArea.h"

#include "platform/Twips.h"

#include <QApplication>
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

namespace {

// Whether the key press types or deletes at the cursor c of doc.
bool editsText(const QKeyEvent* e, const QTextCursor& c, const QTextDocument* doc)
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (e->key()) {
    case Qt::Key_Backspace:
        return c.hasSelection() || c.position() > 0;
    case Qt::Key_Delete:
        return c.hasSelection() || c.position() < doc->characterCount() - 1;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    const QString t = e->text();
    return !t.isEmpty() && (t.at(0) == u'\t' || (t.at(0) >= u' ' && t.at(0) != u'\x7f'));
}

} // namespace

void TextArea::keyPressEvent(QKeyEvent* e)
{
    if (!isReadOnly()) {
        const auto [from, to] = editedBy(e);
        if (from >= 0 && editsText(e, textCursor(), document())) {
            // Typing, Tab, Enter, Backspace and Delete among packed lines: their edit
            // joins the unpacking, as one undo step.
            if (editUnpacked(from, to, [this, e](QTextCursor& c) { typeKey(e, c); }))
                return;
        } else if (from >= 0 && (DocumentModel::packedAt(document(), from) ||
                                 DocumentModel::packedAt(document(), to))) {
            // Any other key that edits is Qt's own: the unpacking is a step before it.
            DocumentModel::unpack(document(), from, to);
        }
    }
    if (!isReadOnly() && (handleLineKeys(e) || handleWordKeys(e)))
        return;
    // Characters the text document would take for breaks of its own go in marked.
    if (!isReadOnly() && !e->text().isEmpty() && DocumentModel::needsMarking(e->text()) &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QTextCursor c = textCursor();
        DocumentModel::insert(c, e->text());
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TextArea::typeKey(const QKeyEvent* e, QTextCursor& c) const
{
    switch (e->key()) {
    case Qt::Key_Backspace:
        // A join is not in the text: the character before it goes with it.
        if (!c.hasSelection() && c.atBlockStart() && DocumentModel::isJoin(c.block()))
            c.deletePreviousChar();
        c.deletePreviousChar();
        break;
    case Qt::Key_Delete:
        if (!c.hasSelection() && c.atBlockEnd() && DocumentModel::isJoin(c.block().next()))
            c.deleteChar();
        c.deleteChar();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        DocumentModel::insert(c, QStringLiteral("\n"));
        break;
    default:
        if (overwriteMode() && !c.hasSelection() && !c.atBlockEnd())
            c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        DocumentModel::insert(c, e->text());
        break;
    }
}

void TextArea::inputMethodEvent(QInputMethodEvent* e)
{
    const QString commit = e->commitString();
    const QTextCursor at = textCursor();
    // A commit replaces the selection, or the characters it names around the cursor.
    const int from = at.selectionStart() + std::min(0, e->replacementStart());
    const int to = at.selectionEnd() + std::max(0, e->replacementStart() + e->replacementLength());
    const bool edits = !commit.isEmpty() || e->replacementLength() > 0;
    const auto commitHere = [e, &commit](QTextCursor& c) {
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            const int start = c.position() + e->replacementStart();
            c.setPosition(start);
            c.setPosition(start + e->replacementLength(), QTextCursor::KeepAnchor);
        }
        DocumentModel::insert(c, commit);
    };
    if (isReadOnly() || (!DocumentModel::needsMarking(commit) &&
                         !(edits && (DocumentModel::packedAt(document(), from) ||
                                     DocumentModel::packedAt(document(), to))))) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    // The commit goes in through the model (marked, and after unpacking packed lines, as
    // one undo step); Qt then shows the rest, the text being composed.
    if (!edits || !editUnpacked(from, to, commitHere)) {
        QTextCursor c = textCursor();
        if (edits)
            commitHere(c);
        setTextCursor(c);
    }
    QInputMethodEvent rest(e->preeditString(), e->attributes());
    QPlainTextEdit::inputMethodEvent(&rest);
    e->accept();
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
    if (what == Delete) {
        c.beginEditBlock();
        DocumentModel::unpack(document(), c.selectionStart(), c.selectionEnd());
        c.removeSelectedText();
        c.endEditBlock();
    }
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

std::pair<int, int> TextArea::editedBy(const QKeyEvent* e) const
{
    const QTextCursor c = textCursor();
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    const bool selection = c.hasSelection();
    if (editsText(e, c, document())) {
        // Backspace and Delete take the character beside the cursor, which may be the
        // break between two blocks; overwriting takes the character after it.
        if (e->key() == Qt::Key_Backspace && !selection)
            return {start - 1, end};
        if ((e->key() == Qt::Key_Delete && !selection) || overwriteMode())
            return {start, end + 1};
        return {start, end};
    }
    // Qt's own deleting keys, where they have something to take.
    const int last = document()->characterCount() - 1;
    if ((e->matches(QKeySequence::DeleteStartOfWord) && (selection || start > 0)) ||
        ((e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteEndOfLine)) &&
         (selection || end < last)) ||
        e->matches(QKeySequence::DeleteCompleteLine))
        return {start - 1, end + 1};
    return {-1, -1};
}

bool TextArea::editUnpacked(int from, int to, const std::function<void(QTextCursor&)>& edit)
{
    // Where lines share a block, Qt lays the whole block out again after every edit in it,
    // and the block's own line ends are in its table (see EndTable), which an edit inside
    // would leave behind. The lines at both ends of the edit first get blocks of their
    // own, and the edit joins that step: it then costs one line's layout, and undoing it
    // gives back the blocks as they were. The edit works on a cursor of its own: the
    // widget's layout is only brought up to date once the step is over.
    QTextDocument* doc = document();
    if (!DocumentModel::packedAt(doc, from) && !DocumentModel::packedAt(doc, to))
        return false;
    QTextCursor c = textCursor();
    c.beginEditBlock();
    DocumentModel::unpack(doc, from, to);
    c.endEditBlock();
    c.joinPreviousEditBlock();
    edit(c);
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

bool TextArea::handleLineKeys(QKeyEvent* e)
{
    const bool plainKey =
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    QTextCursor c = textCursor();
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
        c.beginEditBlock();
        c.deletePreviousChar();
        c.deletePreviousChar();
        c.endEditBlock();
        break;
    case Qt::Key_Delete:
        if (!plainKey || c.hasSelection() || !c.atBlockEnd() ||
            !DocumentModel::isJoin(c.block().next()))
            return false;
        c.beginEditBlock();
        c.deleteChar();
        c.deleteChar();
        c.endEditBlock();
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

void TextArea::dropEvent(QDropEvent* e)
{
    // Text dragged within the text area leaves its place as the drop puts it in: the
    // lines there get blocks of their own first. The drop's own insertion does so too.
    const QTextCursor c = textCursor();
    if (!isReadOnly() && e->source() == this && c.hasSelection())
        DocumentModel::unpack(document(), c.selectionStart(), c.selectionEnd());
    QPlainTextEdit::dropEvent(e);
}

void TextArea::contextMenuEvent(QContextMenuEvent* e)
{
    // The menu's Cut and Delete take the selection away as the window's Cut does, through
    // the model.
    QMenu* menu = createStandardContextMenu(e->pos());
    for (QAction* a : menu->actions()) {
        const bool cut = a->objectName() == u"edit-cut";
        if (!cut && a->objectName() != u"edit-delete")
            continue;
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        connect(a, &QAction::triggered, this, [this, cut] {
            if (cut)
                copy();
            QTextCursor c = textCursor();
            DocumentModel::insert(c, QString());
            setTextCursor(c);
        });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}
