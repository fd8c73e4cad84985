#pragma once

#include "ConsoleWindow.h"

#include <QString>
#include <QStringList>

// The program run with arguments, without its window:
//   backup_donne --rebuild [--in FOLDER] [NAME.QDX ...]
//   backup_donne --help | --version
// Any argument leads here; the window opens only when there is none.

// The name and version that --version and --help print.
extern const char* const kProgramName;
extern const char* const kProgramVersion;

// What the arguments ask for, once read; error holds what is wrong with them.
struct CommandRequest {
    enum class Action { Help, Version, Rebuild, Invalid };

    Action action = Action::Invalid;
    QString folder;     // --in; empty for the current directory
    QStringList names;  // database files named, as given
    QString error;      // Invalid: what is wrong, in French
};

// Reads the arguments (the program's name left out), in order: the first --help,
// --version or unknown option decides.
CommandRequest readArguments(const QStringList& arguments);

// Runs what the arguments ask for and returns the exit status. Bad arguments are
// told on the console's messages before anything is sent to the server.
int runCommand(const QStringList& arguments, const Console& console = {});

// The entry point without a window: a core application object (no widgets), the
// arguments read as the system gives them, then runCommand.
int runCommandLine(int argc, char** argv);
