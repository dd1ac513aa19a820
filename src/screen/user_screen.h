// The user screen as the run engine swaps it in and out.
#pragma once

namespace kestrel {

struct Simulator;

// Exchanges the command screen and the user screen where the settings ask for it; a run calls it
// at its start and at its end.
void swapScreens(Simulator& sim);

}  // namespace kestrel
