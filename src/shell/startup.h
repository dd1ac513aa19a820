// Start-up, the command loop and shutdown.
#pragma once

namespace kestrel {

struct Simulator;

// Runs Kestrel with the program's argument words (argv[0] is the program) and returns the exit status.
int runKestrel(Simulator& sim, int argc, char** argv);

// Start-up up to the command loop: options, screen, banner, scripts, reset and load.
void startUp(Simulator& sim, int argc, char** argv);
// Reads and dispatches lines until quit (or the end of input).
void runCommandLoop(Simulator& sim);
// Back to the plain text screen; closes the log and the script.
void shutdown(Simulator& sim);

// Runs one command line as the loop does; returns false when it was quit.
bool dispatchLine(Simulator& sim);

}  // namespace kestrel
