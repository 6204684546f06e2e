#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class frmEdit;

// Everything the program sets up before its window: translations and font substitutes.
void prepareApplication(QApplication& app);

// The document named on the command line ("mossline FILE", as file managers start it),
// as an absolute path; "" when none is named. --help and --version print their text and
// end the program.
QString documentFromCommandLine(const QStringList& arguments);

// Loads the window; offers the text that programs which ended unsaved left behind; then,
// when document is not "", opens it as the Open command opens a chosen file (a file that
// cannot be opened leaves the window as it was).
void startEditor(frmEdit& window, const QString& document);

// Keeps the window's recovery record when the desktop session or a signal (SIGTERM,
// SIGHUP) ends the program.
void keepTextThroughTheEnd(frmEdit& window);

// Starts the program: loads the main window and runs the event loop.
int runMossline(int argc, char** argv);
