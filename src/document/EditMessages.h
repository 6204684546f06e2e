#pragma once

#include <QtGlobal>

// The three edit messages the window sends to its text area, by handle.
using HWND = quintptr;

inline constexpr unsigned EM_CANUNDO = 198;
inline constexpr unsigned EM_UNDO = 199;
inline constexpr unsigned EM_EMPTYUNDOBUFFER = 205;

// Dispatches msg to the text area that hWnd names. EM_CANUNDO answers 1 when there is an
// edit to undo, else 0; the others answer 0, as does an unknown handle or message.
qintptr SendMessageA(HWND hWnd, unsigned msg, quintptr wParam, qintptr lParam);
