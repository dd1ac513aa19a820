// The pins' levels: the reset levels the ports command sets and prints, the levels setports gives
// the pins at once, and what the reset command does with them.
#include "periph/port_keys.h"

#include <cstring>

#include "cpu/device_pins.h"
#include "inspect/expression.h"
#include "periph/pin_names.h"
#include "screen/windows.h"
#include "shell/command_line.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint16_t highThreshold = 0xCCCC;

using Levels = std::array<std::array<uint16_t, 8>, 2>;
using PinMasks = std::array<uint8_t, 2>;  // a bit per pin of each port

bool isItemSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// After a token: whether "=" follows, blanks allowed before it. The next token is read past it.
bool equalsFollows(const CommandLine& line) {
    uint16_t p = line.pos;
    while (line.text[p] == ' ' || line.text[p] == '\t') ++p;
    return line.text[p] == '=';
}

// A pin level: "1" exactly is full high, anything else a value whose low 16 bits are the level.
bool readLevel(Simulator& sim, uint16_t& level) {
    CommandLine& line = sim.line;
    if (!nextToken(line, line.tokenBuffer)) return false;
    uint32_t value = 0xFFFF;
    if (std::strcmp(line.tokenBuffer, "1") != 0 && !parseValue(sim, line.tokenBuffer, value)) return false;
    level = static_cast<uint16_t>(value);
    return true;
}

// Eight pins of a port from the low byte of value: a 1 bit full high, a 0 bit low. Bits of
// missing pins (port A bits 5 and 6) may not be set.
bool setPortLevels(std::array<uint16_t, 8>& levels, int port, uint32_t value) {
    uint8_t bits = static_cast<uint8_t>(value);
    if (bits & ~implementedPins[port]) return false;
    for (int bit = 0; bit < 8; ++bit)
        if (implementedPins[port] & bitTable[bit]) levels[bit] = (bits & bitTable[bit]) ? 0xFFFF : 0x0000;
    return true;
}

// One assignment item into levels, its pins into assigned; false when it is to be reported as out
// of range.
bool readAssignment(Simulator& sim, Levels& levels, PinMasks& assigned, int& nextPort) {
    CommandLine& line = sim.line;
    uint16_t start = line.pos;
    if (!nextToken(line, line.tokenBuffer)) return false;
    const char* t = line.tokenBuffer;
    if (upperAscii(t[0]) == 'R' && t[1] != '\0') ++t;
    char letter = upperAscii(t[0]);
    bool portLetter = (letter == 'A' || letter == 'B');
    bool equals = equalsFollows(line);
    uint32_t value = 0;
    if (portLetter && t[1] == '\0' && equals) {
        // A=1F: all of a port.
        int port = letter - 'A';
        if (!nextToken(line, line.tokenBuffer) || !parseValue(sim, line.tokenBuffer, value)) return false;
        if (!setPortLevels(levels[port], port, value)) return false;
        assigned[port] = implementedPins[port];
        nextPort = port + 1;
        return true;
    }
    if (portLetter && t[1] >= '0' && t[1] <= '9' && t[2] == '\0' && equals) {
        // B3=1: one pin, read again from the token's start.
        line.pos = start;
        PinRef pin;
        if (!readPinName(sim, true, pin)) return false;
        uint16_t level = 0;
        if (!readLevel(sim, level)) return false;
        levels[pin.port][pin.bit] = level;
        assigned[pin.port] |= static_cast<uint8_t>(bitTable[pin.bit]);
        return true;
    }
    if (equals) return false;
    // A bare value: the next port in sequence.
    if (nextPort > 1 || !parseValue(sim, line.tokenBuffer, value)) return false;
    if (!setPortLevels(levels[nextPort], nextPort, value)) return false;
    assigned[nextPort] = implementedPins[nextPort];
    ++nextPort;
    return true;
}

// Every item of the line into levels, the pins they name into assigned; false after "out of range"
// was reported.
bool readAssignments(Simulator& sim, Levels& levels, PinMasks& assigned) {
    CommandLine& line = sim.line;
    int nextPort = 0;
    for (;;) {
        skipItemSeparators(line);
        if (line.atEnd()) return true;
        if (!readAssignment(sim, levels, assigned, nextPort)) {
            parseError(sim, "out of range");
            return false;
        }
    }
}

void printResetLevels(Simulator& sim) {
    Console& con = sim.console;
    con.print("input port values at reset:\n");
    for (int port = 0; port < 2; ++port) {
        const std::array<uint16_t, 8>& levels = sim.ports.resetLevels[port];
        char letter = static_cast<char>('A' + port);
        char digits[9];
        for (int bit = 7; bit >= 0; --bit) digits[7 - bit] = levels[bit] > highThreshold ? '1' : '0';
        digits[8] = '\0';
        con.printf("%c: %s", letter, digits);
        for (int bit = 7; bit >= 0; --bit)
            if (implementedPins[port] & bitTable[bit]) con.printf(" %c%d=%04x", letter, bit, levels[bit]);
        con.print("\n");
    }
    con.printf("show port I/O status %s\n", sim.ports.showPortStatus ? "ON" : "OFF");
}


// Every pin's level; an input bit is set exactly when its level is above 0xCCCC, without
// hysteresis.
void storeLevels(Simulator& sim, const Levels& levels) {
    for (uint8_t port = 0; port < 2; ++port) {
        uint8_t inputs = 0;
        for (int bit = 0; bit < 8; ++bit) {
            sim.cpu.pinLevel[port][bit] = levels[port][bit];
            if (levels[port][bit] > highThreshold) inputs |= static_cast<uint8_t>(bitTable[bit]);
        }
        setInputBits(sim, port, 0xFF, inputs);
    }
}

// The edge memories take the present input bits: no timer edge, interrupt flag or port-change flag.
void takeEdgeMemories(Cpu& cpu) {
    cpu.ra4Previous = portInputBits(cpu, 0);
    cpu.rb0Previous = portInputBits(cpu, 1);
    cpu.rbChangeRef = portInputBits(cpu, 1);
}

// Pin levels stored as setports stores them: the input bit is set exactly when the level is above
// 0xCCCC; the pins assigned are driven from then on. The edge memories take the new input bits, so
// that the change counts no timer edge, sets no interrupt flag and no port-change flag.
void applyLevels(Simulator& sim, const Levels& levels, const PinMasks& assigned) {
    Cpu& cpu = sim.cpu;
    for (uint8_t port = 0; port < 2; ++port)
        for (uint8_t bit = 0; bit < 8; ++bit)
            if (assigned[port] & bitTable[bit]) setPinDrivenExternally(sim, port, bit, true);
    storeLevels(sim, levels);
    processPinChanges(sim, PinChangeCause::Other);
    takeEdgeMemories(cpu);
}
}  // namespace

void skipItemSeparators(CommandLine& line) {
    while (isItemSeparator(line.current())) ++line.pos;
}
// ports [ON|OFF] [assignments] and setports [assignments].
void cmdPorts(Simulator& sim, int row) {
    PortSettings& ports = sim.ports;
    if (commandTable[row].code == code::SetPorts) {
        Levels levels = sim.cpu.pinLevel;
        PinMasks assigned{};
        if (readAssignments(sim, levels, assigned)) applyLevels(sim, levels, assigned);
        return;
    }
    parseOnOff(sim, ports.showPortStatus);
    updatePortDisplayMasks(sim);
    Levels levels = ports.resetLevels;
    PinMasks assigned{};
    if (!readAssignments(sim, levels, assigned)) return;
    ports.resetLevels = levels;
    bool regions = sim.screen.layout != ScreenLayout::Wide;
    if (regions) clearPortRegion(sim);
    printResetLevels(sim);
    if (regions) setUserRegion(sim);
    if (ports.showPortStatus) invalidatePortDisplay(sim);
}
void portLevelsResetStarts(Simulator& sim) {
    const PortSettings defaults;
    for (uint8_t port = 0; port < 2; ++port)
        for (uint8_t bit = 0; bit < 8; ++bit)
            setPinDrivenExternally(sim, port, bit,
                                   sim.ports.resetLevels[port][bit] != defaults.resetLevels[port][bit]);
}

void portLevelsPinsReset(Simulator& sim) {
    storeLevels(sim, sim.ports.resetLevels);
    settlePinsWithoutEdges(sim);  // the chip model's and the buses' pins read as they are held
    takeEdgeMemories(sim.cpu);
}
}  // namespace kestrel
