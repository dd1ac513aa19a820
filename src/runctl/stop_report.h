// The line that tells why a run stopped.
#pragma once

namespace kestrel {

struct Simulator;

// "Breakpoint: " and the text of the current stop reason.
void printStopReport(Simulator& sim);

}  // namespace kestrel
