// go, proceede, return, checkpoint and execute: set up the limits and breakpoints of a run, run
// the processor and report where it stopped.
#include <cstring>

#include "runctl/breakpoint_additions.h"
#include "runctl/run_clock.h"
#include "runctl/run_commands.h"
#include "runctl/run_session.h"
#include "runctl/state_report.h"
#include "runctl/stop_report.h"
#include "screen/windows.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

void appendStickyBreakpoints(Simulator& sim) {
    const StickyBreakpoints& sticky = sim.breakpoints;
    if (!sticky.on) return;
    takeStickyDecisions(sim, sim.run.tempBreakCount);
    for (int i = 0; i < sticky.count && sim.run.tempBreakCount < RunControl::maxTempBreaks; ++i)
        sim.run.tempBreaks[sim.run.tempBreakCount++] = sticky.ranges[i];
}

namespace {

constexpr uint64_t noCycleLimit = ~0ULL;
constexpr int maxCommandRanges = 10;
constexpr int maxDisplayCommands = 30;
constexpr const char* defaultDisplayList = "allr;ee;w;u ip";

// The commands a checkpoint runs at every stop: pieces of a private copy of the line's tail.
struct DisplayList {
    char text[CommandLine::size] = {};
    const char* commands[maxDisplayCommands] = {};
    int count = 0;

    void split() {
        count = 0;
        char* p = text;
        while (count < maxDisplayCommands) {
            commands[count++] = p;
            char* semicolon = std::strchr(p, ';');
            if (!semicolon) break;
            *semicolon = '\0';
            p = semicolon + 1;
        }
    }
};

void copyText(char* dest, const char* src) {
    size_t n = std::strlen(src);
    if (n > CommandLine::size - 1) n = CommandLine::size - 1;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

// Takes the display list after the first ";" and cuts the line there; an empty or missing list
// gives the default one.
void takeDisplayList(Simulator& sim, DisplayList& list) {
    char* semicolon = std::strchr(sim.line.text + sim.line.pos, ';');
    if (semicolon && semicolon[1] != '\0') {
        copyText(list.text, semicolon + 1);
        *semicolon = '\0';
    } else {
        copyText(list.text, defaultDisplayList);
    }
    list.split();
}

void runDisplayCommands(Simulator& sim, const DisplayList& list) {
    for (int i = 0; i < list.count; ++i) {
        sim.line.set(list.commands[i]);
        int row = findCommand(sim.line);
        if (row >= 0 && commandTable[row].checkpointOk) commandTable[row].handler(sim, row);
    }
}

// The value after "time=": host ticks, present and not zero.
bool readTimeItem(Simulator& sim, uint32_t& ticks) {
    uint32_t value = 0;
    if (!parseOptionalCount(sim, value)) return false;
    if (value == 0) {
        parseError(sim, "number?");
        return false;
    }
    ticks = value;
    return true;
}

// A count after "T" is a total cycle count to stop at; it becomes the cycles left to it.
bool applyTotalTarget(Simulator& sim, uint64_t& count) {
    if (count < sim.run.totalCycles) {
        sim.console.print("Bad break count\n");
        return false;
    }
    count -= sim.run.totalCycles;
    return true;
}

// Address ranges (at most 10, the one proceede or return made included), "time=" and "ic="
// items; false when one was in error and its message is printed.
bool readRunItems(Simulator& sim, uint32_t& timeTicks) {
    CommandLine& line = sim.line;
    RunControl& run = sim.run;
    while (run.tempBreakCount < maxCommandRanges) {
        skipBlanks(line);
        if (line.atEnd()) return true;
        const char* here = line.text + line.pos;
        if (prefixEqualNoCase(here, "time=", 5) == 0) {
            line.pos += 5;
            if (!readTimeItem(sim, timeTicks)) return false;
        } else if (prefixEqualNoCase(here, "ic=", 3) == 0) {
            line.pos += 3;
            bool total = upperAscii(line.current()) == 'T';
            if (total) ++line.pos;
            uint64_t count = 0;
            if (!parseCount64(sim, count)) return false;
            if (line.tokenBuffer[0] == '\0') {
                parseError(sim, "number?");
                return false;
            }
            if (total && !applyTotalTarget(sim, count)) return false;
            run.cycleLimit = count;
        } else {
            uint16_t first = 0, second = 0;
            RangeResult result = parseBoundedRange(sim, first, second, programWords - 1);
            if (result == RangeResult::Error || result == RangeResult::Refused) return false;
            if (result == RangeResult::NoToken) return true;
            run.tempBreaks[run.tempBreakCount++] = BreakRange{first, second};
        }
    }
    return true;
}

uint16_t regBreaksToUse(const Simulator& sim) { return sim.regBreakpoints.on ? sim.regBreakpoints.count : 0; }

bool stoppedByRegisterBreakpoint(StopReason reason) {
    return reason == StopReason::Register || reason == StopReason::RegisterWriteValue;
}

// A stop that left the instruction unexecuted at a breakpoint: the next iteration steps over it.
bool stoppedAtBreakpoint(StopReason reason) {
    return reason == StopReason::Memory || stoppedByRegisterBreakpoint(reason);
}

// The host time of a reported run accounted, its stop reason printed, and an instruction a
// register breakpoint abandoned kept for continue.
void reportStop(Simulator& sim) {
    RunControl& run = sim.run;
    accountRunTime(sim);
    reportBreakpointFailure(sim);
    printStopReport(sim);
    run.abandonedPc = stoppedByRegisterBreakpoint(run.stopReason) ? static_cast<uint16_t>(sim.cpu.pc) : 0xFFFF;
    run.abandonedAtTotal = run.totalCycles;
}

// One reported run. False when it could not start.
bool reportRun(Simulator& sim, RunCommandScope& scope) {
    if (!scope.runMayStart()) return false;
    sim.cpu.run(sim);
    reportStop(sim);
    return true;
}

// One instruction (one cycle while asleep) with every breakpoint suspended, to get off the one
// the processor stands at; no report. The cycles it took are the run's.
void stepOffBreakpoint(Simulator& sim) {
    RunControl& run = sim.run;
    const uint16_t savedBreaks = run.tempBreakCount, savedRegBreaks = run.regBreaksInForce;
    run.cycleLimit = 1;
    run.tempBreakCount = 0;
    run.regBreaksInForce = 0;
    sim.cpu.run(sim);
    run.tempBreakCount = savedBreaks;
    run.regBreaksInForce = savedRegBreaks;
    run.cycleLimit = noCycleLimit;
}

// Whether continue must first step: the PC stands on a breakpoint of this run, or before the
// instruction a register breakpoint abandoned at the end of the last run.
bool standsAtBreakpoint(const Simulator& sim) {
    const RunControl& run = sim.run;
    const uint32_t pc = sim.cpu.pc;
    for (int i = 0; i < run.tempBreakCount; ++i)
        if (run.tempBreaks[i].from <= pc && pc <= run.tempBreaks[i].to) return true;
    return run.abandonedPc == pc && run.abandonedAtTotal == run.totalCycles;
}

// continue: as go, but off the breakpoint the processor stands at first. The stepped instruction
// counts in the run's cycles and in an ic= limit.
bool continueRun(Simulator& sim, RunCommandScope& scope) {
    RunControl& run = sim.run;
    if (!standsAtBreakpoint(sim)) return reportRun(sim, scope);
    if (!scope.runMayStart()) return false;
    const uint64_t limit = run.cycleLimit;
    stepOffBreakpoint(sim);
    const uint64_t stepped = run.runCycles;
    const bool limited = limit != noCycleLimit && limit != 0;
    if (run.stopReason != StopReason::InstructionCount || (limited && limit <= stepped)) {
        // The step stopped for a reason of its own, or used up the cycle limit.
        reportStop(sim);
        return true;
    }
    run.cycleLimit = limited ? limit - stepped : noCycleLimit;
    run.timeLeft = run.timeLimit;
    run.stopReason = StopReason::None;
    if (!reportRun(sim, scope)) return false;
    run.runCycles += stepped;
    return true;
}

void runCheckpoints(Simulator& sim, const DisplayList& list, RunCommandScope& scope) {
    RunControl& run = sim.run;
    // The state report of a display command takes the register breakpoints out of force; every
    // reported run puts them back.
    const uint16_t regBreaks = run.regBreaksInForce;
    bool stepOff = false;
    bool previousStepOff = false;
    for (;;) {
        run.timeLeft = run.timeLimit;
        run.stopReason = StopReason::None;
        if (stepOff) {
            stepOffBreakpoint(sim);
        } else {
            run.regBreaksInForce = regBreaks;
            if (!reportRun(sim, scope)) break;
            if (previousStepOff) run.runCycles += 1;
        }
        reanchorWindows(sim);
        refreshWindows(sim);
        // A stop key ends the checkpoints; so does the limit on a run's host time, which would
        // otherwise only start the next iteration.
        if (run.stopReason == StopReason::Keypress || run.stopReason == StopReason::RunTimeLimit) break;
        if (!(stepOff && run.stopReason == StopReason::InstructionCount)) runDisplayCommands(sim, list);
        previousStepOff = stepOff;
        stepOff = stoppedAtBreakpoint(run.stopReason);
        if (stopAskedBetweenRuns(sim)) break;
    }
}

}  // namespace

void cmdRun(Simulator& sim, int row) {
    RunCommandScope scope(sim);
    RunControl& run = sim.run;
    const uint16_t command = commandTable[row].code;
    run.cycleLimit = noCycleLimit;

    bool checkpointMode = false;
    DisplayList list;
    if (command == code::Checkpoint) {
        if (!sim.console.log) {
            sim.console.print("Output not active, doing regular Go\n");
        } else {
            checkpointMode = true;
            takeDisplayList(sim, list);
        }
    }

    run.tempBreakCount = 0;
    uint32_t timeTicks = 0;
    if (command == code::Proceede) {
        uint16_t next = static_cast<uint16_t>((sim.cpu.pc + 1) % programWords);
        run.tempBreaks[run.tempBreakCount++] = BreakRange{next, next};
    } else if (command == code::Return) {
        if (sim.cpu.stackDepth == 0) {
            parseError(sim, "Stack is empty");
            return;
        }
        uint16_t back = sim.cpu.stack[(sim.cpu.stackIndex + stackSlots - 1) % stackSlots];
        run.tempBreaks[run.tempBreakCount++] = BreakRange{back, back};
    }
    skipBlanks(sim.line);
    if (!sim.line.atEnd() && !readRunItems(sim, timeTicks)) return;
    appendStickyBreakpoints(sim);
    run.regBreaksInForce = regBreaksToUse(sim);
    run.timeLimit = timeTicks;

    if (checkpointMode) {
        run.cycleLimit = noCycleLimit;
        runCheckpoints(sim, list, scope);
    } else {
        run.timeLeft = run.timeLimit;
        run.stopReason = StopReason::None;
        bool ran = command == code::Continue ? continueRun(sim, scope) : reportRun(sim, scope);
        if (!ran) return;
        reanchorWindows(sim);
        refreshWindows(sim);
    }
    run.stopReason = StopReason::None;
    if (!sim.screen.windowsShown) showState(sim, true);
}

bool runLikeGo(Simulator& sim, uint64_t cycles) {
    RunCommandScope scope(sim);
    RunControl& run = sim.run;
    run.tempBreakCount = 0;
    appendStickyBreakpoints(sim);
    run.regBreaksInForce = regBreaksToUse(sim);
    run.cycleLimit = cycles;
    run.timeLimit = run.timeLeft = 0;
    run.stopReason = StopReason::None;
    if (!reportRun(sim, scope)) return false;
    reanchorWindows(sim);
    refreshWindows(sim);
    if (!sim.screen.windowsShown) showState(sim, true);
    return true;
}

void cmdExecute(Simulator& sim, int) {
    RunCommandScope scope(sim);
    RunControl& run = sim.run;
    CommandLine& line = sim.line;
    run.tempBreakCount = 0;
    uint32_t timeTicks = 0;
    appendStickyBreakpoints(sim);

    if (prefixEqualNoCase(line.text + line.pos, "time=", 5) == 0) {
        line.pos += 5;
        if (!readTimeItem(sim, timeTicks)) return;
        skipBlanks(line);
    }
    bool total = upperAscii(line.current()) == 'T';
    if (total) ++line.pos;
    uint64_t count = noCycleLimit;
    if (!parseCount64(sim, count)) return;
    if (total && !applyTotalTarget(sim, count)) return;
    run.cycleLimit = count;
    skipBlanks(line);
    if (prefixEqualNoCase(line.text + line.pos, "time=", 5) == 0) {
        line.pos += 5;
        if (!readTimeItem(sim, timeTicks)) return;
    }

    run.regBreaksInForce = regBreaksToUse(sim);
    run.timeLimit = timeTicks;
    run.timeLeft = timeTicks;
    if (!reportRun(sim, scope)) return;
    run.stopReason = StopReason::None;
    if (!sim.screen.windowsShown) showState(sim, true);
    reanchorWindows(sim);
}

}  // namespace kestrel
