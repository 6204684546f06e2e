#pragma once

#include <QRect>

#include <algorithm>

namespace screenfit {

// frame (a window with its frame) as it may stand in area (a screen's available part): the
// same place and size when it fits; else moved, and only where it is larger than area
// shrunk, so that it lies wholly inside area.
inline QRect fitInto(QRect frame, const QRect& area)
{
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    if (frame.right() > area.right())
        frame.moveRight(area.right());
    if (frame.bottom() > area.bottom())
        frame.moveBottom(area.bottom());
    if (frame.left() < area.left())
        frame.moveLeft(area.left());
    if (frame.top() < area.top())
        frame.moveTop(area.top());
    return frame;
}

} // namespace screenfit
