// The LCD's view: a framed box at the bottom of the user screen (where program output does not
// reach) showing what the module's glass shows, its cursor in reverse.
#pragma once

#include "cpu/device_masks.h"

namespace kestrel {

struct Simulator;

// Draws the box and its contents in full.
void lcdDrawBox(Simulator& sim);
// Clears the box from the user screen.
void lcdEraseBox(Simulator& sim);
// Draws the cells of the inside the module changed since the box was last brought up to date.
void lcdShowChanges(Simulator& sim);
// The module's stages with the box following them: the device table's LCD row.
void lcdBoxPinChange(Simulator& sim, PinChangeCause cause);
void lcdBoxPowerOn(Simulator& sim);
void lcdBoxRunStarts(Simulator& sim);
// At a run's end: the changes the run made, drawn (during a run the box follows the module on the
// ticks only, as the oscilloscope's trace does).
void lcdBoxRunEnds(Simulator& sim);

}  // namespace kestrel
