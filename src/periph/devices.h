// The device registry: what the engine's two device hooks run. Each device sets its bits in
// Machine.cycleServices and Machine.pinWatchers from its own configuration (its update...Masks
// function); the registry steps the active ones in the fixed order.
#pragma once

#include "cpu/device_masks.h"

namespace kestrel {

struct Simulator;

// Every instruction cycle while a service is active, after the cycle-limit test: the throttle's
// busy wait, the stimulus, the soft UART's receive step then its transmit step, the
// oscilloscope's sample timer.
void runCycleServices(Simulator& sim);
// Every pin change a watcher can see: soft UART start-bit detection (not from inside a reset or a
// configuration change), the I2C bus, the LCD module, the oscilloscope's change sampler, the port
// pin display (not from inside a reset or a configuration change, unless the ports window shows
// it).
void runPinChangeStages(Simulator& sim, PinChangeCause cause);
// After a bus device attaches or detaches: the lines with the bus's pull-ups are the soft UART's
// transmit line (not when inverted: it idles low) and the I2C EEPROM's SCL and SDA.
void updateBusLines(Simulator& sim);

}  // namespace kestrel
