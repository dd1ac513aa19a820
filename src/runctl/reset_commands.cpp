// The reset, wake and check-switch commands.
#include "inspect/expression.h"
#include "periph/lcd.h"
#include "periph/oscilloscope.h"
#include "periph/port_keys.h"
#include "periph/soft_uart.h"
#include "periph/vcd.h"
#include "screen/windows.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint16_t highThreshold = 0xCCCC;

// xorshift32: the low 8 bits of each draw fill one register.
uint8_t nextRandomByte(Cpu& cpu) {
    uint32_t x = cpu.fillRandomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    cpu.fillRandomState = x;
    return static_cast<uint8_t>(x);
}

// Every pin level from the reset levels; an input reads high above 0xCCCC, without hysteresis.
void loadResetLevels(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    for (int port = 0; port < 2; ++port) {
        uint8_t inputs = 0;
        for (int bit = 0; bit < 8; ++bit) {
            uint16_t level = sim.ports.resetLevels[port][bit];
            cpu.pinLevel[port][bit] = level;
            if (level > highThreshold) inputs |= static_cast<uint8_t>(bitTable[bit]);
        }
        cpu.pinInputs[port] = inputs;
    }
    settlePinsWithoutEdges(sim);  // the chip model's and the buses' pins read as they are held
    cpu.ra4Previous = cpu.pinInputs[0];
    cpu.rb0Previous = cpu.pinInputs[1];
    cpu.rbChangeRef = cpu.pinInputs[1];
}

void printSwitch(Simulator& sim, const char* text, bool on) { sim.console.printf("%s%s", text, on ? "ON\n" : "OFF\n"); }

// After a reset nothing outside drives a pin unless the reset levels give it a level other than
// the start-up one (the devices that stay attached take their pins again).
void resetDrivenPins(Simulator& sim) {
    const PortSettings defaults;
    for (uint8_t port = 0; port < 2; ++port)
        for (uint8_t bit = 0; bit < 8; ++bit)
            setPinDrivenExternally(sim, port, bit,
                                   sim.ports.resetLevels[port][bit] != defaults.resetLevels[port][bit]);
}

}  // namespace

// The power-on reset with the counters, the devices' line state and the pins' reset levels.
void resetInternal(Simulator& sim) {
    resetDrivenPins(sim);
    uint16_t channels = sim.scope.channels;
    sim.scope.channels = 0;  // the reset's pin changes draw no trace
    powerOnReset(sim);
    // What the power-on reset leaves outside the chip: the user screen, the keyboard handler's
    // pending digit, the listing addresses. No pin change of the reset draws on the user screen
    // (the port pin display stays off inside a reset), so clearing it afterwards looks the same.
    sim.userScreen.cells.fill(Cell{' ', 0x07});
    sim.userScreen.cursor = 0;
    clearPendingHexDigit(sim);
    sim.listing.nextUnassembleAddress = sim.listing.nextAssembleAddress = 0;
    sim.sourceList = SourceListState{};
    RunControl& run = sim.run;
    vcdCountersClearing(sim);
    run.totalCycles = run.runCycles = run.stopwatchCycles = 0;
    run.runStartMicros = run.runEndMicros = run.totalMicros = run.stopwatchMicros = 0;
    softUartReset(sim);
    reanchorWindows(sim);
    scopeRestart(sim);
    invalidatePortDisplay(sim);
    loadResetLevels(sim);
    lcdPowerOn(sim);
    vcdPinsChanged(sim);
    sim.scope.channels = channels;
    if (sim.scope.on) scopeTakePinState(sim);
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
