/*
 * Writes and reads a window's Motif hints directly over the X11 connection that Qt already holds.
 * fixedDialogFrame replaces the property and motifHints reads it back. Both give up quietly when
 * there is no X11 connection, no native window or no atom.
 */
#include "platform/WindowHints.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace windowhints {
namespace {

xcb_connection_t* connection()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t motifAtom(xcb_connection_t* c)
{
    static const char name[] = "_MOTIF_WM_HINTS";
    // The 0 asks the server to create the atom if it does not exist yet; the length leaves out the
    // closing null character.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

void fixedDialogFrame(QWindow* window)
{
    xcb_connection_t* c = connection();
    // handle() is tested first because winId() would create the native window if there were none.
    if (!c || !window->handle())
        return;
    const xcb_atom_t atom = motifAtom(c);
    if (atom == XCB_ATOM_NONE)
        return;
    // flags, functions, decorations, input mode, status. No function bit: none allowed.
    const std::array<std::uint32_t, 5> hints{kMwmHintsFunctions | kMwmHintsDecorations, 0,
                                             kMwmDecorBorder | kMwmDecorTitle, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), atom,
                        atom, 32, static_cast<std::uint32_t>(hints.size()), hints.data());
    // XCB only queues requests; the flush sends this one now.
    xcb_flush(c);
}

MotifHints motifHints(const QWindow* window)
{
    MotifHints out;
    xcb_connection_t* c = connection();
    if (!c || !window->handle())
        return out;
    const xcb_atom_t atom = motifAtom(c);
    if (atom == XCB_ATOM_NONE)
        return out;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window->winId()), atom, atom, 0, 5),
        nullptr);
    // Twelve bytes are the three 32-bit values read below. A window without the property replies
    // with format 0, so the result stays invalid.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 12) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        out = {true, v[0], v[1], v[2]};
    }
    // The caller owns an XCB reply; freeing null does nothing.
    std::free(reply);
    return out;
}

} // namespace windowhints
