// The watched registers as the run engine draws them live.
#pragma once

namespace kestrel {

struct Simulator;

// Draws the watch items at the watch window's origin.
void drawWatchItems(Simulator& sim);

}  // namespace kestrel
