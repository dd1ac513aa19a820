// The full-screen window layout, as far as the rest of the program calls it.
#pragma once

namespace kestrel {

struct Simulator;

// Repaints the windows before each prompt (nothing while they are not shown).
void refreshWindows(Simulator& sim);
// Moves the code and where windows to follow the program counter after a run.
void reanchorWindows(Simulator& sim);

}  // namespace kestrel
