#pragma once

#include "text/DocumentCodec.h"

#include <QString>

#include <optional>

class QApplication;
class frmEdit;

// Everything the program sets up before its window: translations and font substitutes.
void prepareApplication(QApplication& app);

// Loads the window; offers the text that programs which ended unsaved left behind; then,
// when document is not "", opens it as the Open command opens a chosen file (a file that
// cannot be opened leaves the window as it was). A document not there yet shows as an
// empty new document under its name, which Save makes; one whose folder is not there
// either is told, and the window stays untitled.
void startEditor(frmEdit& window, const QString& document,
                 std::optional<codec::Encoding> encoding = {});

// Keeps the window's recovery record when the desktop session or a signal (SIGTERM,
// SIGHUP) ends the program.
void keepTextThroughTheEnd(frmEdit& window);

// Starts the program: loads the main window and runs the event loop.
int runMossline(int argc, char** argv);
