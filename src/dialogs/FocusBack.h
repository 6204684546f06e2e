#pragma once

class QDialog;

// Gives the keyboard focus back to the window a modal dialog was over, once it has closed,
// as a window manager does. Without one, the X server hands the focus of a closed window
// to the screen's root, and keys then reach the window without Ctrl and Alt. Only while
// the program has the focus: a dialog closed while the user is in another program takes
// nothing from it.
void giveFocusBack(const QDialog& dialog);
