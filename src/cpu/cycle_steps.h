// The per-cycle steps of the chip that the run engine calls in every instruction cycle: the
// timer with prescaler and watchdog, the data EEPROM countdowns and the interrupt logic.
#pragma once

#include "cpu/cpu.h"
#include "cpu/machine.h"

namespace kestrel {

// Brings the prescaler, TMR0, the watchdog counter and the EEPROM write timer up to the cycles
// the quiet window has run so far (nothing while no run is in progress).
void settleQuietCycles(Machine& m);
// Settles the cycles the quiet window counted and ends it now, so that the next cycle runs the
// per-cycle steps one by one (Cpu::endQuietWindowAfterInstruction leaves the settling to the
// instruction's end).
inline void settleAndEndQuietWindow(Machine& m) {
    settleQuietCycles(m);
    m.cpu.quietEnd = m.run.runCycles;
    m.cpu.quietWrapEnd = false;
}

// After a TMR0 write inside an open window (settled, Cpu.pc past the instruction, its cycles not
// yet counted): the window ends where the new count first needs the per-cycle steps, if that is
// sooner than its end (a window never grows, so that keys and ticks are still looked at in time).
void narrowQuietWindow(Machine& m);

// The interpreter ran the instruction in whose cycles TMR0 wraps at the end of a window that
// Cpu.quietWrapEnd marks, with Cpu.pc and RunControl.runCycles written back after it: T0IF is set
// and, when the interrupt is let in, it is entered (the return address pushed, PC 0x004, GIE
// clear, two cycles more), as the per-cycle steps do in that cycle; then the next window opens.
// True when it entered the interrupt. The stack check must not stop the push.
bool takeTimerWrap(Machine& m);

// The interpreter ran the instruction in whose cycles the quiet window ends because a timed
// service is due in the cycle after it (Machine.timers.next is Cpu.quietEnd + 1), with Cpu.pc, W,
// STATUS and RunControl.runCycles written back after it; insnStart is runCycles before it. Its
// cycles up to the window's end are settled, the rest run the per-cycle steps one by one as the
// engine runs them (the services' steps, TMR0 and T0CKI counting, an interrupt entry, a reset),
// and the next window opens, unless keys or ticks wait. True when an interrupt was entered.
bool runDueCycles(Machine& m, uint64_t insnStart);

inline void incrementTmr0(Cpu& cpu) {
    if (++cpu.regs[reg::TMR0] == 0) cpu.regs[reg::INTCON] |= intcon::T0IF;
}

// Prescaler, TMR0 on the instruction clock and the watchdog, with PSA from the current OPTION.
inline void timerStep(Machine& m) {
    Cpu& cpu = m.cpu;
    if (cpu.regs[reg::OPTION] & option::PSA) {
        if (++cpu.prescalerCount >= cpu.prescalerRatio) {
            if (cpu.wdtEnabled && ++cpu.wdtCounter == 0) watchdogTimeout(m);
            cpu.prescalerCount = 0;
        }
        if (!(cpu.regs[reg::OPTION] & option::T0CS) && cpu.tmr0Inhibit == 0 && !cpu.sleeping) incrementTmr0(cpu);
    } else {
        if (!cpu.sleeping && !(cpu.regs[reg::OPTION] & option::T0CS) && cpu.tmr0Inhibit == 0 &&
            ++cpu.prescalerCount >= cpu.prescalerRatio) {
            incrementTmr0(cpu);
            cpu.prescalerCount = 0;
        }
        if (cpu.wdtEnabled && ++cpu.wdtCounter == 0) watchdogTimeout(m);
    }
}

// The unlock countdowns and the write timer; the end of a write sets EEIF and clears WR.
inline void eepromStep(Cpu& cpu) {
    if (cpu.eeUnlock1 != 0) --cpu.eeUnlock1;
    if (cpu.eeUnlock2 != 0) --cpu.eeUnlock2;
    if (cpu.eeWriteTimer != 0 && --cpu.eeWriteTimer == 0)
        cpu.regs[reg::EECON1] = static_cast<uint8_t>((cpu.regs[reg::EECON1] | eecon1::EEIF) & ~eecon1::WR);
}

// Whether INTCON value ic has an interrupt flag set together with its enable bit (GIE aside).
inline bool interruptFlagged(const Cpu& cpu, uint32_t ic) {
    // T0IE/T0IF, INTE/INTF and RBIE/RBIF stand three bits apart; EEIF lives in EECON1.
    return (ic & (ic >> 3) & 0x07) != 0 || ((ic & intcon::EEIE) && (cpu.regs[reg::EECON1] & eecon1::EEIF));
}

// An enabled interrupt flag wakes the processor (GIE not needed) or, with GIE, enters the
// interrupt at 0x004 with two more cycles.
inline void interruptStep(Machine& m) {
    Cpu& cpu = m.cpu;
    bool condition = interruptFlagged(cpu, cpu.regs[reg::INTCON]);
    if (condition && !cpu.irqTaken) cpu.irqPending = true;
    if (!cpu.irqPending) return;
    if (cpu.sleeping) {
        cpu.sleeping = false;
        cpu.wdtCounter = cpu.wdtPreload;
        return;
    }
    if (cpu.regs[reg::INTCON] & intcon::GIE) {
        pushReturn(m);
        cpu.pc = 0x004;
        cpu.regs[reg::INTCON] &= static_cast<uint8_t>(~intcon::GIE);
        cpu.irqPending = false;
        cpu.irqTaken = true;
        cpu.insnCycles += 2;
    }
}

}  // namespace kestrel
