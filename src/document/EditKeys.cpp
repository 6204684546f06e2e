#include "document/EditKeys.h"

#include "document/DocumentModel.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace editkeys {

bool typesText(const QKeyEvent* e)
{
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Formatting characters (joiners, direction marks) come with any modifiers.
    if (c.category() == QChar::Other_Format)
        return true;
    // Ctrl and Ctrl+Shift are shortcuts; Ctrl+Alt (AltGr) types.
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse || c == u'\t' ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

std::optional<Range> touched(const QKeyEvent* e, const QTextCursor& cursor, bool overwrite)
{
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    const int last = cursor.document()->characterCount() - 1;
    const bool selection = cursor.hasSelection();
    const Range selected{start, end};
    // A deletion before or after the cursor reaches, at most, the break next to it: a
    // word or a line's rest within a block, the break itself at the block's edge.
    const auto back = [&]() -> std::optional<Range> {
        if (selection)
            return selected;
        if (start == 0)
            return std::nullopt;
        return Range{start - 1, start};
    };
    const auto forward = [&]() -> std::optional<Range> {
        if (selection)
            return selected;
        if (start >= last)
            return std::nullopt;
        return Range{start, start + 1};
    };
    // In the order the widget's key handling tries them.
    if (e->matches(QKeySequence::SelectAll) || e->matches(QKeySequence::Copy))
        return std::nullopt;
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier))
        return back();
    if (e->matches(QKeySequence::InsertParagraphSeparator) ||
        e->matches(QKeySequence::InsertLineSeparator))
        return selected;
    // Undo and redo give back a state the text was in; a paste inserts through
    // insertFromMimeData, which edits through the model itself.
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
        e->matches(QKeySequence::Paste))
        return std::nullopt;
    if (e->matches(QKeySequence::Cut))
        return selection ? std::optional(selected) : std::nullopt;
    if (e->matches(QKeySequence::Delete) || e->matches(QKeySequence::DeleteEndOfWord) ||
        e->matches(QKeySequence::DeleteEndOfLine))
        return forward();
    if (e->matches(QKeySequence::Backspace) || e->matches(QKeySequence::DeleteStartOfWord))
        return back();
    if (!typesText(e))
        return std::nullopt;
    if (overwrite && !selection && !cursor.atBlockEnd())
        return Range{start, start + 1};
    return selected;
}

void apply(const QKeyEvent* e, QTextCursor& cursor, bool overwrite)
{
    // A deletion of a selection takes the selection; otherwise as the widget reaches.
    const auto removeTo = [&cursor](QTextCursor::MoveOperation move) {
        if (!cursor.hasSelection())
            cursor.movePosition(move, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    };
    if ((e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) ||
        e->matches(QKeySequence::Backspace)) {
        cursor.deletePreviousChar();
    } else if (e->matches(QKeySequence::InsertParagraphSeparator) ||
               e->matches(QKeySequence::InsertLineSeparator)) {
        DocumentModel::insert(cursor, QStringLiteral("\n"));
    } else if (e->matches(QKeySequence::Delete)) {
        cursor.deleteChar();
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        removeTo(QTextCursor::NextWord);
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        removeTo(QTextCursor::PreviousWord);
    } else if (e->matches(QKeySequence::DeleteEndOfLine)) {
        // The rest of the block; one character before its end, that character.
        const QTextBlock block = cursor.block();
        removeTo(cursor.position() == block.position() + block.length() - 2
                     ? QTextCursor::NextCharacter
                     : QTextCursor::EndOfBlock);
    } else if (typesText(e)) {
        if (overwrite && !cursor.hasSelection() && !cursor.atBlockEnd())
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        DocumentModel::insert(cursor, e->text());
    }
}

} // namespace editkeys
