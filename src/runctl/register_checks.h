// Register breakpoint tests inside the register access path. They look at the first
// RunControl.regBreaksInForce entries of Simulator.regBreakpoints, so outside runs they find nothing.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// The checked read of register address (0x00-0xFF, bank bit included): scans the breakpoints for
// the direct address, INDF and the target register; when one without value test hits, sets
// Register with stopFlag and returns 0 without reading. Otherwise reads through the register's
// behaviour and, when a value test matches, sets RegisterReadValue without stopFlag.
uint8_t checkRegisterRead(Simulator& sim, uint8_t address);
// The checked write: a hit sets Register, or RegisterWriteValue when a value test matches, with
// stopFlag, and nothing is written; otherwise value goes through the register's behaviour.
void checkRegisterWrite(Simulator& sim, uint8_t address, uint8_t value);
// When a run starts: the register watch map of the breakpoints in force (EngineCache.regWatch), through
// which the engine skips the scans for the accesses no breakpoint can meet.
void watchRegisterBreakpoints(Simulator& sim);

}  // namespace kestrel
