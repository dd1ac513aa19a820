// Console.readLine: one line from the running script, from whole-line input (batch mode), or from
// the keyboard through the line editor.
#pragma once

namespace kestrel {

struct Simulator;

// Prints the prompt, then fills buf (128 bytes, NUL-terminated, at most 127 characters).
void readLine(Simulator& sim, const char* prompt, char* buf);

// One line from the open script, echoed with its line end; closes the script at its end.
void readScriptLine(Simulator& sim, char* buf);

// Waits for a key between runs and returns it (the screen is brought up to date first).
int waitKey(Simulator& sim);

}  // namespace kestrel
