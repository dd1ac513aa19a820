// trace, ttrace and tracetrue step the processor and show the state after each instruction;
// where lists the last executed instructions.
#include <string>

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

// Reads a waiting key, if any; true when it was Esc or Ctrl-C, the stop keys.
bool stopKeyWaiting(Simulator& sim) {
    if (sim.platform.pollKey() < 0) return false;
    int k = sim.platform.readKey();
    return k == key::Esc || k == 3;
}

// The disassembly line of an executed instruction and, when a source line made it, its position
// in a column after it.
void printWhereEntry(Simulator& sim, uint16_t address) {
    std::string text = disassembleLine(sim, address).text;
    const std::string position = positionText(sim.lineMap, lineAt(sim.lineMap, address));
    if (!position.empty()) {
        constexpr size_t positionColumn = 44;
        text.append(text.size() + 2 < positionColumn ? positionColumn - text.size() : 2, ' ');
        text += position;
    }
    text += '\n';
    sim.console.print(text.c_str());
}

}  // namespace

void cmdTrace(Simulator& sim, int row) {
    RunCommandScope scope(sim);
    RunControl& run = sim.run;
    // The true trace counts instruction cycles rather than instructions.
    const bool countCycles = commandTable[row].code == code::TraceTrue;
    uint32_t n = 1;
    if (!parseOptionalCount(sim, n)) return;

    // No address or register breakpoint acts during a trace.
    run.tempBreakCount = 0;
    run.regBreaksInForce = 0;
    run.stopReason = StopReason::None;
    while (n != 0) {
        run.cycleLimit = 1;
        sim.cpu.run(sim);
        if (run.stopReason != StopReason::InstructionCount) {
            printStopReport(sim);
            n = 1;
        }
        showRegisters(sim, true);
        printDisassembly(sim, sim.cpu.pc);
        printSourceLine(sim, sim.cpu.pc);
        if (n > 1 && stopAskedBetweenRuns(sim)) break;
        if (countCycles) {
            // All cycles of the step are counted, so a two-cycle instruction takes two from n.
            for (uint64_t cycles = run.runCycles; cycles > 1; --cycles) {
                if (--n == 0) {
                    n = 1;
                    break;
                }
            }
        }
        run.stopReason = StopReason::None;
        --n;
    }
    reanchorWindows(sim);
}

void cmdWhere(Simulator& sim, int) {
    if (sim.run.totalCycles == 0) {
        sim.console.print("No instructions have been executed.\n");
        return;
    }
    uint32_t n = 16;
    if (!parseOptionalCount(sim, n)) return;
    if (n > sim.run.totalCycles) n = static_cast<uint32_t>(sim.run.totalCycles);
    // The ring holds no more than its size; a longer listing would show old entries twice.
    if (n > TraceHistory::size) n = TraceHistory::size;

    const TraceHistory& history = sim.traceHistory;
    unsigned slot = (history.index + TraceHistory::size - n) % TraceHistory::size;
    for (unsigned i = 0; i < n; ++i) {
        uint16_t address = history.entries[slot];
        if (address < 0x2000) printWhereEntry(sim, address);
        slot = (slot + 1) % TraceHistory::size;
        if (stopKeyWaiting(sim)) break;
    }
}

}  // namespace kestrel
