// The run engine: fetch, address breakpoints, execution, and the per-cycle services in their fixed
// order, until a stop reason is set. Per instruction and per cycle it only does integer work on
// fixed fields; each service of an outside device costs one test while the device is off.
//
// Most cycles of most programs change nothing but counters: the quiet window. While it lasts the
// engine counts an instruction's cycles at once and settles the prescaler, TMR0, the watchdog and
// the EEPROM write timer only when something looks at them; every other cycle runs the per-cycle
// steps one by one.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "cpu/cycle_steps.h"
#include "cpu/execute.h"
#include "periph/oscilloscope.h"
#include "periph/pin_changes.h"
#include "periph/run_events.h"
#include "periph/soft_uart.h"
#include "periph/stimulus.h"
#include "periph/throttle.h"
#include "screen/user_screen.h"
#include "screen/watch_registers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint16_t watchRefreshTicks = 18;
constexpr uint32_t ticksPerDay = 1573040;  // the host tick count restarts at midnight

// One instruction cycle, in the chip's order.
inline void runCycle(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    RunControl& run = sim.run;
    ++run.runCycles;
    if (sim.clock.throttleDelay != 0) throttleWait(sim);
    timerStep(sim);
    if (!cpu.sleeping && cpu.tmr0Inhibit != 0) --cpu.tmr0Inhibit;
    if (run.runCycles == run.cycleLimit) run.stopReason = StopReason::InstructionCount;
    if (sim.stimulus.count != 0) stimulusCycle(sim);
    if (sim.softUart.txActive) softUartCycle(sim);
    if (sim.scope.on) scopeCycle(sim);
    // RB change: only RB7-RB4 pins that are inputs, and only their input levels.
    if ((cpu.rbChangeRef ^ cpu.pinInputs[1]) & cpu.regs[reg::TRISB] & 0xF0) cpu.regs[reg::INTCON] |= intcon::RBIF;
    eepromStep(cpu);
    interruptStep(sim);
    if (cpu.resetRequest) mclrReset(sim);
}

// Cycles from now in which runCycle would change nothing but runCycles, the prescaler, TMR0, the
// watchdog counter and the EEPROM write timer, none of them reaching its limit, and the cycle
// limit is not met. 0 while a device or a countdown needs every cycle.
uint64_t quietWindow(const Simulator& sim) {
    const Cpu& cpu = sim.cpu;
    const RunControl& run = sim.run;
    if (sim.clock.throttleDelay != 0 || sim.stimulus.count != 0 || sim.softUart.txActive || sim.scope.on ||
        sim.i2c.configured)
        return 0;
    if (cpu.sleeping || cpu.resetRequest || cpu.tmr0Inhibit != 0 || cpu.eeUnlock1 != 0 || cpu.eeUnlock2 != 0)
        return 0;
    uint8_t ic = cpu.regs[reg::INTCON];
    // An enabled flag matters only with GIE: without it the interrupt step sets nothing lasting.
    bool condition = (ic & (ic >> 3) & 0x07) != 0 || ((ic & intcon::EEIE) && (cpu.regs[reg::EECON1] & eecon1::EEIF));
    if (condition && (ic & intcon::GIE)) return 0;
    if (!(ic & intcon::RBIF) && ((cpu.rbChangeRef ^ cpu.pinInputs[1]) & cpu.regs[reg::TRISB] & 0xF0)) return 0;
    uint32_t ratio = cpu.prescalerRatio;
    if (!std::has_single_bit(ratio) || cpu.prescalerCount >= ratio) return 0;

    uint64_t window = uint64_t{1} << 40;
    auto limit = [&window](uint64_t cycles) { window = std::min(window, cycles); };
    if (run.cycleLimit > run.runCycles) limit(run.cycleLimit - run.runCycles - 1);
    uint8_t opt = cpu.regs[reg::OPTION];
    bool tmr0Clock = !(opt & option::T0CS);
    uint64_t tmr0Left = 0xFF - cpu.regs[reg::TMR0];  // increments before the wrap
    uint64_t wdtLeft = 0xFFFF - cpu.wdtCounter;       // increments before the overflow
    uint64_t firstRollover = ratio - cpu.prescalerCount;
    if (opt & option::PSA) {
        if (cpu.wdtEnabled) limit(firstRollover + wdtLeft * ratio - 1);
        if (tmr0Clock) limit(tmr0Left);
    } else {
        if (tmr0Clock) limit(firstRollover + tmr0Left * ratio - 1);
        if (cpu.wdtEnabled) limit(wdtLeft);
    }
    if (cpu.eeWriteTimer != 0) limit(cpu.eeWriteTimer - 1u);
    return window;
}

// Address breakpoints in table order; the first range holding the PC stops before the instruction.
inline bool addressBreakpointHit(RunControl& run, uint16_t pc) {
    for (int i = 0; i < run.tempBreakCount && i < RunControl::maxTempBreaks; ++i)
        if (run.tempBreaks[i].from <= pc && pc <= run.tempBreaks[i].to) return true;
    return false;
}

void beginRun(Simulator& sim) {
    RunControl& run = sim.run;
    run.stopReason = StopReason::None;
    run.stopFlag = false;
    run.runCycles = 0;
    run.stopwatchBase = 0;
    if (sim.stimulus.count != 0) syncStimulus(sim);
    swapScreens(sim);
    processPinChanges(sim);
    // Runs start on a tick edge.
    run.runStartTick = sim.platform.waitTickEdge();
    run.stopwatchTickBase = run.runStartTick;
    if (sim.screen.watchCount != 0) {
        drawWatchItems(sim);
        sim.clock.watchRefresh = watchRefreshTicks;
    }
    if (sim.scope.on) scopeDraw(sim);
    sim.clock.tickHookInstalled = run.timeLimit != 0 || sim.screen.watchCount != 0;
    sim.platform.beginRun();
    sim.cpu.quietStart = sim.cpu.quietEnd = 0;
    sim.cpu.quietOpen = true;
}

void endRun(Simulator& sim) {
    RunControl& run = sim.run;
    settleQuietCycles(sim);
    sim.cpu.quietOpen = false;
    sim.clock.tickHookInstalled = false;
    sim.platform.endRun();
    sim.platform.events.clear();  // events after the last instruction belong to no run
    uint32_t now = sim.platform.tickCount();
    run.runEndTick = now < run.runStartTick ? now + ticksPerDay : now;
    swapScreens(sim);
    run.totalCycles += run.runCycles;
    run.stopwatch += run.runCycles - run.stopwatchBase;
    run.stopFlag = false;
}

// The instruction loop; Checked when register breakpoints are in force.
template <bool Checked>
void instructionLoop(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    RunControl& run = sim.run;
    TraceHistory& trace = sim.traceHistory;
    const EventQueue& events = sim.platform.events;

    while (run.stopReason == StopReason::None) {
        uint16_t here = cpu.pc;
        trace.entries[trace.index] = here;
        cpu.opcode = cpu.program[here & 0x3FF] & 0x3FFF;
        if (run.tempBreakCount != 0 && addressBreakpointHit(run, here)) {
            run.stopReason = StopReason::Memory;
            run.stopFlag = true;
        } else if (!cpu.sleeping) {
            cpu.pc = (here + 1) & 0x1FFF;
            cpu.regs[reg::PCL] = static_cast<uint8_t>(cpu.pc);
            cpu.insnCycles = 1;
            execute::executeInstruction<Checked>(sim);
        }
        if (run.stopFlag) {  // abandoned: the instruction runs again from its start next time
            cpu.pc = here;
            cpu.regs[reg::PCL] = static_cast<uint8_t>(here);
            continue;
        }
        trace.index = (trace.index + 1) & (TraceHistory::size - 1);

        if (run.runCycles + cpu.insnCycles <= cpu.quietEnd) {
            run.runCycles += cpu.insnCycles;
        } else {
            settleQuietCycles(sim);
            for (uint16_t cycle = 0; cycle < cpu.insnCycles; ++cycle) runCycle(sim);
            cpu.irqTaken = false;
            cpu.irqPending = false;
            cpu.quietStart = run.runCycles;
            cpu.quietEnd = run.runCycles + quietWindow(sim);
        }

        // Keys and ticks are handled between instructions; a hot key asks for pin processing.
        if (events.pending()) {
            endQuietWindow(sim);
            handleRunEvents(sim);
            if (run.pinChangeRequest) {
                run.pinChangeRequest = false;
                processPinChanges(sim);
            }
        }
    }
}

}  // namespace

void settleQuietCycles(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    if (!cpu.quietOpen) return;
    uint64_t n = sim.run.runCycles - cpu.quietStart;
    cpu.quietStart = sim.run.runCycles;
    if (n == 0) return;
    uint8_t opt = cpu.regs[reg::OPTION];
    uint64_t ratio = cpu.prescalerRatio;
    int shift = std::countr_zero(ratio);
    bool tmr0Clock = !(opt & option::T0CS);
    if (opt & option::PSA) {
        uint64_t total = cpu.prescalerCount + n;
        cpu.prescalerCount = static_cast<uint16_t>(total & (ratio - 1));
        if (cpu.wdtEnabled) cpu.wdtCounter = static_cast<uint16_t>(cpu.wdtCounter + (total >> shift));
        if (tmr0Clock) cpu.regs[reg::TMR0] = static_cast<uint8_t>(cpu.regs[reg::TMR0] + n);
    } else {
        if (tmr0Clock) {
            uint64_t total = cpu.prescalerCount + n;
            cpu.prescalerCount = static_cast<uint16_t>(total & (ratio - 1));
            cpu.regs[reg::TMR0] = static_cast<uint8_t>(cpu.regs[reg::TMR0] + (total >> shift));
        }
        if (cpu.wdtEnabled) cpu.wdtCounter = static_cast<uint16_t>(cpu.wdtCounter + n);
    }
    if (cpu.eeWriteTimer != 0) cpu.eeWriteTimer = static_cast<uint16_t>(cpu.eeWriteTimer - n);
}

void Cpu::run(Simulator& sim) {
    beginRun(sim);
    if (sim.run.regBreaksInForce != 0)
        instructionLoop<true>(sim);
    else
        instructionLoop<false>(sim);
    endRun(sim);
}

}  // namespace kestrel
