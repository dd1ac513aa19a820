// Processor operations that other folders call before the processor model is complete.
#include "cpu/cpu.h"
#include "shell/simulator.h"

namespace kestrel {

void pokeRegister(Simulator& sim, uint8_t address, uint8_t value) { sim.cpu.regs[address] = value; }

void configChanged(Simulator& sim) { sim.cpu.wdtEnabled = (sim.cpu.configWord & 0x04) != 0; }

void Cpu::run(Simulator&) {}

}  // namespace kestrel
