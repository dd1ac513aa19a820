// The run engine: fetch, address breakpoints, execution, and the per-cycle services in their fixed
// order, until a stop reason is set. Per instruction and per cycle it only does integer work on
// fixed fields; each service of an outside device costs one test while the device is off.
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

// Address breakpoints in table order; the first range holding the PC stops before the instruction.
inline void testAddressBreakpoints(RunControl& run, uint16_t pc) {
    for (int i = 0; i < run.tempBreakCount && i < RunControl::maxTempBreaks; ++i) {
        if (run.tempBreaks[i].from <= pc && pc <= run.tempBreaks[i].to) {
            run.stopReason = StopReason::Memory;
            run.stopFlag = true;
            return;
        }
    }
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
}

void endRun(Simulator& sim) {
    RunControl& run = sim.run;
    sim.clock.tickHookInstalled = false;
    sim.platform.endRun();
    // Events that arrive after the last instruction belong to no run.
    sim.platform.events.clear();
    uint32_t now = sim.platform.tickCount();
    constexpr uint32_t ticksPerDay = 1573040;  // the tick count restarts at midnight
    run.runEndTick = now < run.runStartTick ? now + ticksPerDay : now;
    swapScreens(sim);
    run.totalCycles += run.runCycles;
    run.stopwatch += run.runCycles - run.stopwatchBase;
    run.stopFlag = false;
}

}  // namespace

void Cpu::run(Simulator& sim) {
    RunControl& run = sim.run;
    TraceHistory& trace = sim.traceHistory;
    EventQueue& events = sim.platform.events;
    beginRun(sim);

    while (run.stopReason == StopReason::None) {
        uint16_t here = pc;
        trace.entries[trace.index] = here;
        opcode = program[here & 0x3FF] & 0x3FFF;
        if (run.tempBreakCount != 0) testAddressBreakpoints(run, here);

        if (!sleeping && !run.stopFlag) {
            pc = (pc + 1) & 0x1FFF;
            regs[reg::PCL] = static_cast<uint8_t>(pc);
            insnCycles = 1;
            execute::dispatchTable[insn::group(opcode)](sim);
        }
        if (run.stopFlag) {  // abandoned: it runs again from the start next time
            pc = here;
            regs[reg::PCL] = static_cast<uint8_t>(here);
            continue;
        }
        trace.index = (trace.index + 1) & (TraceHistory::size - 1);

        for (uint16_t cycle = 0; cycle < insnCycles; ++cycle) runCycle(sim);
        irqTaken = false;
        irqPending = false;

        // Keys and ticks are handled between instructions.
        if (events.pending()) handleRunEvents(sim);
        if (run.pinChangeRequest) {
            run.pinChangeRequest = false;
            processPinChanges(sim);
        }
    }
    endRun(sim);
}

}  // namespace kestrel
