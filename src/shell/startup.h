// Start-up, the command loop and shutdown.
#pragma once

#include <string>

namespace kestrel {

struct Simulator;

// Runs Kestrel with the program's argument words (argv[0] is the program) and returns the exit status.
int runKestrel(Simulator& sim, int argc, char** argv);

// Why the start-up options cannot be taken, for the first bad one: a value missing or out of range,
// a file an option names that cannot be had, an option of two dashes Kestrel does not have.
// Empty when every option is good. terminal: standard output is the terminal.
std::string startOptionError(int argc, char** argv, bool terminal);

// --help or --version among the options: the usage summary or the version on standard output, and
// 0 for the exit status. -1 when neither is given.
int startInformation(int argc, char** argv);
// The line after an unknown option's message on standard error.
extern const char usageHint[];

// Start-up up to the command loop: options, screen, banner, scripts, reset and load. False when a
// file an option names could not be had after all (the message says which); nothing has run.
bool startUp(Simulator& sim, int argc, char** argv);
// Reads and dispatches lines until quit (or the end of input).
void runCommandLoop(Simulator& sim);
// Back to the plain text screen; closes the log and the script.
void shutdown(Simulator& sim);

// Runs one command line as the loop does; returns false when it was quit.
bool dispatchLine(Simulator& sim);

}  // namespace kestrel
