// The throttle: a busy wait after every instruction cycle.
#pragma once

namespace kestrel {

struct Simulator;

// Counts a copy of Clock.throttleDelay down in an empty loop.
void throttleWait(Simulator& sim);

}  // namespace kestrel
