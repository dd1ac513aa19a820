// The oscilloscope's view: a row a channel at the bottom of the user screen, below the program's
// output, the port letter and bit digit then the samples from the oldest.
#pragma once

#include "cpu/device_masks.h"

namespace kestrel {

struct Simulator;

// The user-screen row of the first channel.
int scopeFirstTraceRow(const Simulator& sim);
// Draws the trace rows.
void scopeDraw(Simulator& sim);
// Blanks the trace rows and gives them back to the program's output.
void scopeEraseTrace(Simulator& sim);
// Draws the rows when samples were taken since they were last drawn.
void scopeDrawPending(Simulator& sim);
// The sampler's stages with the trace following them: the device table's oscilloscope row. The
// trace is drawn at a run's start (into the user screen, swapped in by then), on its ticks when
// samples were taken, at its end before the screens are swapped back, and between runs at once.
void scopeTraceCycle(Simulator& sim);
void scopeTracePinChange(Simulator& sim, PinChangeCause cause);
void scopeTraceRunStarts(Simulator& sim);
void scopeTraceRunEnds(Simulator& sim);

}  // namespace kestrel
