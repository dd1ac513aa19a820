// The state report printed after runs: the total, delta and stopwatch lines, the registers and
// the next instruction.
#pragma once

namespace kestrel {

struct Simulator;

void showState(Simulator& sim, bool limited);

}  // namespace kestrel
