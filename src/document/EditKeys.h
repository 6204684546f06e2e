#pragma once

#include <optional>

class QKeyEvent;
class QTextCursor;

// What a key press does to the text when the text widget's own key handling takes it, as
// that handling decides: the document positions where its change begins and ends, or
// nothing when the key changes no text (moves, copies, undoes, or is not taken).
namespace editkeys {

struct Range {
    int from;
    int to;
};

// cursor is the text widget's cursor; overwrite whether the widget types over text.
std::optional<Range> touched(const QKeyEvent* e, const QTextCursor& cursor, bool overwrite);

// Whether the widget takes the key's text as typed text.
bool typesText(const QKeyEvent* e);

// Does to cursor what the widget's own handling of the key does to its cursor, for a key
// touched() gives a range for (other than Cut, which copies too).
void apply(const QKeyEvent* e, QTextCursor& cursor, bool overwrite);

} // namespace editkeys
