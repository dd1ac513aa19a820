// What the windows show: one painter per window, each writing whole fields with writeRowText so
// that every line erases the rest of its field. A painter does nothing while its window is not
// shown. attr is the text attribute: normal, or highlighted while the window has the focus.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

void paintStateWindow(Simulator& sim);
void paintRegistersWindow(Simulator& sim, uint8_t attr);
void paintEepromWindow(Simulator& sim, uint8_t attr);
void paintWatchWindow(Simulator& sim);
void paintPortsWindow(Simulator& sim);
void paintWhereWindow(Simulator& sim, uint8_t attr);
void paintDisassemblyWindow(Simulator& sim, uint8_t attr);

// The painter of window w with attr (the windows without a focus attribute ignore it).
void paintWindow(Simulator& sim, int window, uint8_t attr);

}  // namespace kestrel
