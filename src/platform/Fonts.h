#pragma once

#include <QFont>

// The window's faces are Windows' Japanese ones; on this system they are reached
// through substitutes drawn to the same metrics.
namespace fonts {

inline constexpr const char* kGothic = "ＭＳ ゴシック";    // monospace
inline constexpr const char* kPGothic = "ＭＳ Ｐゴシック"; // proportional

// Maps the Windows face names onto installed Japanese faces. Call once at start-up.
void installSubstitutions();

// "ＭＳ ゴシック" 12 pt, regular: the document's font.
QFont documentFont();

// "ＭＳ Ｐゴシック" bold at the given size.
QFont labelFont(double pointSize);

} // namespace fonts
