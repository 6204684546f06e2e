#pragma once

#include <QString>

// What Find next must find, the plain way: character by character through the text, ASCII
// letters in either case and every other character as itself. Shared by the suite and the
// fuzz target.
namespace plainsearch {

inline char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The first match at or after from, else the first one; -1 when there is none.
inline qsizetype find(const QString& text, const QString& what, qsizetype from)
{
    const auto at = [&](qsizetype i) {
        for (qsizetype j = 0; j < what.size(); ++j) {
            if (asciiLower(text[i + j].unicode()) != asciiLower(what[j].unicode()))
                return false;
        }
        return true;
    };
    for (qsizetype i = from; i + what.size() <= text.size(); ++i) {
        if (at(i))
            return i;
    }
    for (qsizetype i = 0; i < from && i + what.size() <= text.size(); ++i) {
        if (at(i))
            return i;
    }
    return -1;
}

} // namespace plainsearch
