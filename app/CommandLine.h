// Velta's command line: --help and --version, answered on the terminal, and an optional data
// file that opens in a reading sheet once the main window is shown (how the desktop's "Open
// With" hands a file over).
#pragma once

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Request { Start, Help, Version, Error };
    Request request = Request::Start;
    QString dataFile;  // Start: the file to open, empty for none
    QString error;     // Error: what is wrong, for the user
};

// `arguments` holds the program's path first, as QCoreApplication::arguments() does. Help and
// version win over every other argument, so that they can be answered before the application
// object has taken its own options (such as -platform) out of the list.
CommandLine ParseCommandLine(const QStringList& arguments);

// The texts printed for --help and --version; the help text needs an application object.
QString CommandLineHelp();
QString CommandLineVersion();
