// Pin change processing: every place that can change a pin or a port register hands the new pin
// state to the devices that watch the pins, in a fixed order.
#pragma once

namespace kestrel {

struct Simulator;

// Stages in order: soft UART start-bit detection (only for a port write of the program), the I2C
// bus, the oscilloscope's change sampler, the port pin display. Each costs one test while its
// device is off.
void processPinChanges(Simulator& sim);

}  // namespace kestrel
