// TMR0 and OPTION writes, the RA4 timer clock, CLRWDT, SLEEP and the watchdog preload.
#include "cpu/cycle_steps.h"
#include "cpu/machine.h"

namespace kestrel {

uint32_t watchdogPreload(uint32_t clockFrequency, bool chipModel) {
    uint32_t n = static_cast<uint32_t>(uint64_t{clockFrequency} * 18 / 4000);  // instruction cycles in 18 ms
    if (!chipModel && n > 0xFFFF) n = 0xFFFF;
    return ~n;  // the counter overflows on the (n + 1)-th increment
}

void updateWatchdogPeriod(Machine& m) {
    Cpu& cpu = m.cpu;
    uint32_t preload = watchdogPreload(m.clockFrequency, cpu.chipModel);
    if (preload == cpu.wdtPreload) return;
    settleAndEndQuietWindow(m);
    // Increments in a period: 2^32 - preload.
    uint64_t oldPeriod = (1ull << 32) - cpu.wdtPreload, newPeriod = (1ull << 32) - preload;
    uint64_t gone = cpu.wdtCounter >= cpu.wdtPreload ? cpu.wdtCounter - cpu.wdtPreload : 0;
    cpu.wdtCounter = static_cast<uint32_t>(preload + gone * newPeriod / oldPeriod);
    cpu.wdtPreload = preload;
}

// TMR0 holds for the cycle of the writing instruction and the two after it. The quiet window
// counts the hold, and ends before the new count's wrap.
void tmr0Write(Machine& m, uint8_t value) {
    Cpu& cpu = m.cpu;
    settleQuietCycles(m);
    cpu.regs[reg::TMR0] = value;
    cpu.tmr0Inhibit = 3;
    if (!(cpu.regs[reg::OPTION] & option::PSA)) cpu.prescalerCount = 0;
    narrowQuietWindow(m);
}

// The prescaler count survives an OPTION write; a switch from RA4 to the instruction clock holds
// TMR0. With the chip model on, RBPU turns the weak pull-ups on or off at once.
void optionWrite(Machine& m, uint8_t value) {
    Cpu& cpu = m.cpu;
    settleAndEndQuietWindow(m);
    if ((cpu.regs[reg::OPTION] & option::T0CS) && !(value & option::T0CS)) cpu.tmr0Inhibit = 3;
    cpu.regs[reg::OPTION] = value;
    uint16_t ratio = bitTable[value & option::PS];
    cpu.prescalerRatio = (value & option::PSA) ? ratio : static_cast<uint16_t>(ratio * 2);
    if (cpu.chipModel) settleChipPins(m);
}

// T0SE = 0 counts rising edges, T0SE = 1 falling ones; TMR0 counts no edges while asleep.
void ra4Clock(Machine& m) { ra4ClockHeld(m, m.cpu.sleeping || m.cpu.tmr0Inhibit != 0); }

void ra4ClockHeld(Machine& m, bool held) {
    Cpu& cpu = m.cpu;
    uint8_t opt = cpu.regs[reg::OPTION];
    bool previous = (cpu.ra4Previous >> 4) & 1;
    bool now = (cpu.pinInputs[0] >> 4) & 1;
    if (!held && (opt & option::T0CS) && previous == ((opt & option::T0SE) != 0) && now != previous) {
        if (opt & option::PSA) {
            incrementTmr0(cpu);
        } else if (++cpu.prescalerCount >= cpu.prescalerRatio) {
            incrementTmr0(cpu);
            cpu.prescalerCount = 0;
        }
    }
    cpu.ra4Previous = cpu.pinInputs[0];
}

void clearWatchdog(Machine& m) {
    Cpu& cpu = m.cpu;
    settleAndEndQuietWindow(m);
    cpu.regs[reg::STATUS] |= status::TO | status::PD;
    cpu.wdtCounter = cpu.wdtPreload;
    if (cpu.regs[reg::OPTION] & option::PSA) cpu.prescalerCount = 0;
}

void enterSleep(Machine& m) {
    Cpu& cpu = m.cpu;
    settleAndEndQuietWindow(m);
    cpu.regs[reg::STATUS] = static_cast<uint8_t>((cpu.regs[reg::STATUS] | status::TO) & ~status::PD);
    cpu.sleeping = true;
    cpu.wdtCounter = cpu.wdtPreload;
    if (cpu.regs[reg::OPTION] & option::PSA) cpu.prescalerCount = 0;
}

}  // namespace kestrel
