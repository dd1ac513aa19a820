// Runs that commands other than the run commands make.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// A run as go makes it, with the sticky and register breakpoints in force and at most cycles
// instruction cycles, reported as go reports it. False when it could not start (its message is
// printed).
bool runLikeGo(Simulator& sim, uint64_t cycles);

}  // namespace kestrel
