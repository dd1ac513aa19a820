// The devices' displays as the screen's layout sees them: the port pin display, the oscilloscope's
// rows and the LCD's box, handed to the screen's records so that the layout reaches them without
// including the devices.
#pragma once

namespace kestrel {

struct Simulator;

// Gives the screen's records the entry points of the devices' displays.
void giveDeviceDisplays(Simulator& sim);

}  // namespace kestrel
