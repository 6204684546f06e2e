#pragma once

class QCoreApplication;

// Loads Qt's own Japanese translations, whatever the system's language, so that Qt's
// standard buttons, menus and dialogs read in Japanese like the rest of the window; with
// them, Japanese texts of the program's own for what Qt's catalogue leaves in English.
bool installJapaneseTranslations(QCoreApplication& app);
