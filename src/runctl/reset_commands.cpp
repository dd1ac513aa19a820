// The reset, wake and check-switch commands.
#include "inspect/expression.h"
#include "periph/devices.h"
#include "screen/windows.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// xorshift32: the low 8 bits of each draw fill one register.
uint8_t nextRandomByte(Cpu& cpu) {
    uint32_t x = cpu.fillRandomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    cpu.fillRandomState = x;
    return static_cast<uint8_t>(x);
}

void printSwitch(Simulator& sim, const char* text, bool on) { sim.console.printf("%s%s", text, on ? "ON\n" : "OFF\n"); }

}  // namespace

// The power-on reset with the counters, the devices' line state and the pins' reset levels.
void resetInternal(Simulator& sim) {
    sim.history.endBy("the reset");
    devicesResetStart(sim);
    powerOnReset(sim);
    // What the power-on reset leaves outside the chip: the user screen, the listing addresses. No
    // pin change of the reset draws on the user screen (the port pin display stays off inside a
    // reset), so clearing it afterwards looks the same.
    sim.userScreen.cells.fill(Cell{' ', 0x07});
    sim.userScreen.cursor = 0;
    sim.listing.nextUnassembleAddress = sim.listing.nextAssembleAddress = 0;
    sim.sourceList = SourceListState{};
    RunControl& run = sim.run;
    devicesCountersClearing(sim);
    run.totalCycles = run.runCycles = run.stopwatchCycles = 0;
    run.runStartMicros = run.runEndMicros = run.totalMicros = run.stopwatchMicros = 0;
    reanchorWindows(sim);
    devicesReset(sim);
    devicesPinsReset(sim);
}

// reset [rand | value]: the fill goes to every register from 0xFF down to 1 before the reset,
// so the general purpose registers keep it.
void cmdReset(Simulator& sim, int) {
    CommandLine& line = sim.line;
    if (nextToken(line, line.tokenBuffer)) {
        bool random = equalNoCase(line.tokenBuffer, "rand") == 0;
        uint32_t value = 0;
        if (!random && (!parseValue(sim, line.tokenBuffer, value) || value > 0xFF)) {
            parseError(sim, "number?");
            return;
        }
        for (int a = 0xFF; a >= 1; --a) {
            uint8_t v = random ? nextRandomByte(sim.cpu) : static_cast<uint8_t>(value);
            pokeRegister(sim, static_cast<uint8_t>(a), v);
        }
    }
    resetInternal(sim);
}

// wake [text]: ends SLEEP; with any text also clears TO and PD and restarts the watchdog count.
void cmdWake(Simulator& sim, int) {
    Cpu& cpu = sim.cpu;
    if (cpu.sleeping) {
        sim.console.print("Processor awakened");
        skipBlanks(sim.line);
        if (!sim.line.atEnd()) {
            sim.console.print(" (with status updates)");
            cpu.regs[reg::STATUS] &= static_cast<uint8_t>(~(status::TO | status::PD));
            cpu.wdtCounter = cpu.wdtPreload;
        }
        sim.console.print("\n");
    } else {
        sim.console.print("Processor already awake\n");
    }
    cpu.sleeping = false;
}

void cmdCheckStack(Simulator& sim, int) {
    parseOnOff(sim, sim.cpu.stackCheck);
    printSwitch(sim, "Stack over/under flow check: ", sim.cpu.stackCheck);
}

void cmdWatchdog(Simulator& sim, int) {
    parseOnOff(sim, sim.cpu.watchdogCheck);
    printSwitch(sim, "Watchdog expired check: ", sim.cpu.watchdogCheck);
}

void cmdReadUsesTris(Simulator& sim, int) {
    parseOnOff(sim, sim.cpu.readUsesTris);
    printSwitch(sim, "Read Uses TRIS: ", sim.cpu.readUsesTris);
}

// chipmodel [ON|OFF]: the pins and registers as the datasheet describes them, where the default
// model is simpler.
void cmdChipModel(Simulator& sim, int) {
    bool on = sim.cpu.chipModel;
    parseOnOff(sim, on);
    if (on != sim.cpu.chipModel) setChipModel(sim, on);
    printSwitch(sim, "Chip model: ", sim.cpu.chipModel);
}

}  // namespace kestrel
