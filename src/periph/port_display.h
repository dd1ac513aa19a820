// The port pin display: pin-change stage 4.
#pragma once

namespace kestrel {

struct Simulator;

// Draws the pins of both ports that changed since the last call.
void drawPortDisplay(Simulator& sim);
// Makes the next call draw both ports in full.
void invalidatePortDisplay(Simulator& sim);

}  // namespace kestrel
