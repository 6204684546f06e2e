#pragma once

#include <QString>

// The system clipboard, in its plain-text format only.
class Clipboard {
public:
    // The clipboard's text, "" when it holds none (or its owner does not answer).
    static QString GetText();
    // Puts text on the clipboard, "" included, in place of whatever it held.
    static void SetText(const QString& text);
};
