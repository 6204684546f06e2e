#pragma once

#include <QString>

// The text as the message box is to break it into lines: between phrases of Japanese
// (U+2060 WORD JOINER keeps the rest together). A run of characters with no place to
// break (a long file name, a long phrase) would run past the box's edge: after 40 of
// them, the next break Qt allows is taken, and in text that is not Japanese, one is made.
QString breakableMessage(const QString& text);
