#include "document/TextArea.h"

#include "platform/Twips.h"

#include <QApplication>
#include <QKeyEvent>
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
    if (!isReadOnly() && (editUnpacked(e) || handleLineKeys(e) || handleWordKeys(e)))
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

void TextArea::inputMethodEvent(QInputMethodEvent* e)
{
    if (isReadOnly() || !DocumentModel::needsMarking(e->commitString())) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent rest(e->preeditString(), e->attributes());
    rest.setCommitString(QString(), e->replacementStart(), e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&rest);
    QTextCursor c = textCursor();
    DocumentModel::insert(c, e->commitString());
    setTextCursor(c);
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
    if (what == Delete)
        c.removeSelectedText();
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

bool TextArea::editUnpacked(QKeyEvent* e)
{
    // Where lines share a block, Qt lays the whole block out again after every edit in it.
    // The lines at the cursor first get blocks of their own, and the key's edit joins
    // that step: a key press then costs one line's layout, and undoing it gives back the
    // blocks as they were.
    QTextCursor c = textCursor();
    if (overwriteMode() || !editsText(e, c, document()))
        return false;
    if (e->key() == Qt::Key_Backspace && !c.hasSelection() && c.atBlockStart())
        return false; // a join before the cursor is handleLineKeys' to take
    QTextDocument* doc = document();
    const int start = c.selectionStart();
    const int end = c.selectionEnd();
    const auto packed = [doc](int pos) {
        return doc->findBlock(pos).text().contains(QChar::LineSeparator);
    };
    if (!packed(start) && !packed(end))
        return false;
    const int anchor = c.anchor();
    const int position = c.position();
    c.beginEditBlock();
    DocumentModel::unpack(doc, start);
    DocumentModel::unpack(doc, end);
    c.endEditBlock();
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    c.joinPreviousEditBlock();
    switch (e->key()) {
    case Qt::Key_Backspace:
        c.deletePreviousChar();
        break;
    case Qt::Key_Delete:
        c.deleteChar();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        DocumentModel::insert(c, QStringLiteral("\n"));
        break;
    default:
        DocumentModel::insert(c, e->text());
        break;
    }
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
