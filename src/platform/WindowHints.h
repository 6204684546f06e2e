#pragma once

class QWindow;

// What the program asks of the window manager beyond Qt's window flags.
namespace windowhints {

// For a modal dialog of fixed size that its title bar alone decorates: asks the window
// manager (through the Motif hints, which the common X11 window managers honour) for a
// border and a title bar with no buttons and no window menu, and to offer no minimising,
// maximising, resizing, moving or closing. Qt's own hints for such a window allow moving
// and resizing and leave the decorations to the manager, which then adds its buttons.
// Call it while the window is created but not yet shown (from showEvent); it does nothing
// outside X11.
void fixedDialogFrame(QWindow* window);

// The raw Motif hints (flags, functions, decorations, input mode, status) on window's X11
// window, for tests; empty outside X11 or when the window has none.
struct MotifHints {
    bool valid = false;
    unsigned flags = 0, functions = 0, decorations = 0;
};
MotifHints motifHints(const QWindow* window);

inline constexpr unsigned kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
inline constexpr unsigned kMwmFuncAll = 1, kMwmFuncResize = 2, kMwmFuncMove = 4,
                          kMwmFuncMinimize = 8, kMwmFuncMaximize = 16, kMwmFuncClose = 32;
inline constexpr unsigned kMwmDecorBorder = 2, kMwmDecorTitle = 8;

} // namespace windowhints
