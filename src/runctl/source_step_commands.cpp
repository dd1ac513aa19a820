// step and next run the program a source line at a time: step into calls, next over them.
#include "files/source_files.h"
#include "inspect/disassembler.h"
#include "inspect/line_map.h"
#include "inspect/register_display.h"
#include "runctl/run_session.h"
#include "runctl/stop_report.h"
#include "screen/windows.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

enum class LineStep { Done, Stopped, StopAsked };

struct LineStepper {
    Simulator& sim;
    bool overCalls;
    uint64_t cycles = 0;  // of all the command's runs, for the delta

    // One run of the processor with the address breakpoints in force (besides the one at
    // returnAddress when it is given) and the register breakpoints, or with none of them.
    void runOnce(bool withBreaks, uint64_t limit, int returnAddress = -1) {
        RunControl& run = sim.run;
        run.tempBreakCount = 0;
        if (returnAddress >= 0) {
            const uint16_t at = static_cast<uint16_t>(returnAddress);
            run.tempBreaks[run.tempBreakCount++] = BreakRange{at, at};
        }
        if (withBreaks) appendStickyBreakpoints(sim);
        run.regBreaksInForce = withBreaks && sim.regBreakpoints.on ? sim.regBreakpoints.count : 0;
        run.cycleLimit = limit;
        run.stopReason = StopReason::None;
        sim.cpu.run(sim);
        cycles += run.runCycles;
    }

    bool deeperThan(uint16_t depth) const { return static_cast<int16_t>(sim.cpu.stackDepth - depth) > 0; }

    bool stickyBreakpointAt(uint32_t pc) const {
        if (!sim.breakpoints.on) return false;
        for (int i = 0; i < sim.breakpoints.count; ++i)
            if (sim.breakpoints.ranges[i].from <= pc && pc <= sim.breakpoints.ranges[i].to) return true;
        return false;
    }

    // Runs a call (or an interrupt) the processor has just entered to its return to depth: to the
    // return address on top of the stack, reached at that depth (a recursive call reaches it
    // deeper first). False when something else stopped the run.
    bool runToReturn(uint16_t depth) {
        RunControl& run = sim.run;
        while (deeperThan(depth)) {
            const uint16_t back = sim.cpu.stack[(sim.cpu.stackIndex + stackSlots - 1) % stackSlots];
            runOnce(true, ~0ULL, back);
            if (run.stopReason != StopReason::Memory || sim.cpu.pc != back) return false;
            if (!deeperThan(depth)) return true;
            if (stickyBreakpointAt(back)) return false;
            runOnce(false, 1);
            if (run.stopReason != StopReason::InstructionCount) return false;
        }
        return true;
    }

    // The start of the next line: a line other than start, or start entered anew at its first word
    // (a line that jumps to itself, a recursive call); next only at the depth it began at or above.
    bool atNextLine(SourcePosition start, uint16_t depth) const {
        const SourcePosition here = lineAt(sim.lineMap, static_cast<uint16_t>(sim.cpu.pc));
        if (!here.known() || (overCalls && deeperThan(depth))) return false;
        if (here != start) return true;
        CodeLine first;
        return codeLineFrom(sim.lineMap, start.file, start.line, first) && first.line == start.line &&
               first.address == sim.cpu.pc;
    }

    // Runs to the start of the next source line. The first instruction runs with every breakpoint
    // suspended, to get off the one the processor may stand at.
    LineStep stepLine() {
        const SourcePosition start = lineAt(sim.lineMap, static_cast<uint16_t>(sim.cpu.pc));
        const uint16_t depth = sim.cpu.stackDepth;
        for (bool first = true;; first = false) {
            runOnce(!first, 1);
            if (sim.run.stopReason != StopReason::InstructionCount) return LineStep::Stopped;
            if (overCalls && deeperThan(depth) && !runToReturn(depth)) return LineStep::Stopped;
            if (atNextLine(start, depth)) return LineStep::Done;
            if (stopAskedBetweenRuns(sim)) return LineStep::StopAsked;
        }
    }
};

}  // namespace

// step [n], next [n]: n source lines, each reported as a trace step is.
void cmdStep(Simulator& sim, int row) {
    if (!hasSourceLines(sim.lineMap)) {
        if (!sim.lineMap.stepNoticeGiven) {
            sim.lineMap.stepNoticeGiven = true;
            sim.console.print("no source lines: step and next work as trace\n");
        }
        cmdTrace(sim, row);
        return;
    }
    RunCommandScope scope(sim);
    RunControl& run = sim.run;
    uint32_t n = 1;
    if (!parseOptionalCount(sim, n)) return;
    if (n == 0 || !scope.runMayStart()) return;
    LineStepper stepper{sim, commandTable[row].code == code::Next};
    for (; n != 0; --n) {
        const LineStep result = stepper.stepLine();
        if (result == LineStep::Stopped) {
            if (run.stopReason != StopReason::InstructionCount) printStopReport(sim);
            n = 1;
        }
        showRegisters(sim, true);
        printDisassembly(sim, sim.cpu.pc);
        printSourceLine(sim, sim.cpu.pc);
        if (result == LineStep::StopAsked || (n > 1 && stopAskedBetweenRuns(sim))) break;
    }
    run.runCycles = stepper.cycles;
    run.stopReason = StopReason::None;
    reanchorWindows(sim);
}

}  // namespace kestrel
