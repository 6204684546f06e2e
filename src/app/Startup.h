#pragma once

#include "text/DocumentCodec.h"

#include <QString>
#include <QStringList>

#include <optional>

class QApplication;
class frmEdit;

// Everything the program sets up before its window: translations and font substitutes.
void prepareApplication(QApplication& app);

// What the command line asks for: "mossline [--encoding NAME] [FILE]".
struct CommandLine {
    // The document named (as file managers start the program), as an absolute path; ""
    // when none is named.
    QString document;
    // The encoding to read it in, instead of the one its bytes suggest.
    std::optional<codec::Encoding> encoding;
    // When not "", what is wrong with the command line: the program prints it and ends.
    QString error;
};

// --help and --version print their text and end the program.
CommandLine parseCommandLine(const QStringList& arguments);
QString documentFromCommandLine(const QStringList& arguments);

// Loads the window; offers the text that programs which ended unsaved left behind; then,
// when document is not "", opens it as the Open command opens a chosen file (a file that
// cannot be opened leaves the window as it was).
void startEditor(frmEdit& window, const QString& document,
                 std::optional<codec::Encoding> encoding = {});

// Keeps the window's recovery record when the desktop session or a signal (SIGTERM,
// SIGHUP) ends the program.
void keepTextThroughTheEnd(frmEdit& window);

// Starts the program: loads the main window and runs the event loop.
int runMossline(int argc, char** argv);
