#pragma once

#include "text/DocumentCodec.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for: "mossline [--encoding NAME] [FILE]", read before the
// program connects to a display, so that --help, --version and a mistake need none.
struct CommandLine {
    // The document named (as file managers start the program), as an absolute path; ""
    // when none is named.
    QString document;
    // The encoding to read it in, instead of the one its bytes suggest.
    std::optional<codec::Encoding> encoding;
    // When not "", the text --help or --version asked for: the program prints it on
    // standard output and ends with status 0.
    QString output;
    // When not "", what is wrong with the command line, with the hint to --help: the
    // program prints it on standard error and ends with status 1.
    QString error;
};

// arguments as the program got them, its own name first. Qt's own options for the
// display and the style (-platform, -style …) are taken as Qt takes them, and their
// values are never the document.
CommandLine parseCommandLine(const QStringList& arguments);
QString documentFromCommandLine(const QStringList& arguments);

// The program's arguments as Qt reads them, before any Qt application object exists.
QStringList argumentsOf(int argc, const char* const* argv);
