#pragma once

class QCoreApplication;

// Loads Qt's own Japanese translations, whatever the system's language, so that Qt's
// standard buttons and menus read in Japanese like the rest of the window.
bool installJapaneseTranslations(QCoreApplication& app);
