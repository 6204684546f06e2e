#pragma once

#include "document/TextView.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPoint>

#include <optional>

// What the mouse is doing in the view (TextView's own, private).
struct TextView::Mouse {
    // The left button is down after a press that placed the caret: moves select, by
    // characters, or by words after a double click, or by lines after a triple click.
    bool selecting = false;
    enum class Unit { Character, Word, Line } unit = Unit::Character;
    // The word or line the double or triple click selected, which a drag extends.
    textbuf::Offset unitFrom = 0, unitTo = 0;
    // A press inside the selection: moving far enough drags the selection out, a
    // release without that places the caret.
    std::optional<QPoint> dragFrom;
    // Where the pointer was last seen while selecting, for auto-scroll.
    QPoint at;
    QBasicTimer autoScroll;
    // The last double click, for a triple click.
    QElapsedTimer doubleClicked;
    QPoint doubleClickedAt;
    // Where a drag over the area would drop.
    std::optional<textbuf::Offset> dropAt;
    // The selection is dragged out: its range, to take it out after a move elsewhere.
    bool dragging = false;
    bool droppedHere = false;
    // Wheel turns not yet a whole row (eighths of a degree times the lines a notch).
    int wheel = 0;
};
