#include "periph/port_keys.h"

#include <cstdio>
#include <cstring>

#include "cpu/device_pins.h"
#include "inspect/expression.h"
#include "periph/pin_names.h"
#include "screen/user_screen.h"
#include "screen/windows.h"
#include "shell/command_line.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint16_t highThreshold = 0xCCCC;
constexpr uint8_t releaseBit = 0x80;
constexpr uint8_t scanF1 = 0x3B, scanF10 = 0x44;
constexpr int macroLength = 127;

using Levels = std::array<std::array<uint16_t, 8>, 2>;
using PinMasks = std::array<uint8_t, 2>;  // a bit per pin of each port

// Action marks in action order: SetLow, SetHigh, Toggle, Raise, Lower.
constexpr char actionMarks[] = "! T><";

bool isItemSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

void skipItemSeparators(CommandLine& line) {
    while (isItemSeparator(line.current())) ++line.pos;
}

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

// The user screen gives way to the port pin display: rows S and S + 1 are blanked before the
// table is printed, and afterwards the program's output region ends above it (or wherever the
// watch registers or the oscilloscope need the rows).
int portRegionRow(const Simulator& sim) { return sim.screen.windowsShown ? 13 : 10; }

void clearPortRegion(Simulator& sim) {
    int s = portRegionRow(sim);
    for (int row = s; row <= s + 1; ++row)
        for (int column = 0; column < UserScreen::columns; ++column) putUserCell(sim, row, column, Cell{' ', 0x07});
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

// "F" (or "f") and a key number at the scan position: 1 to 9, or 10 (hexadecimal 0x10) for F10.
// Returns the key's index 0-9, or -1 after reporting "syntax?".
int readFunctionKey(Simulator& sim) {
    CommandLine& line = sim.line;
    if (upperAscii(line.current()) != 'F') {
        parseError(sim, "syntax?");
        return -1;
    }
    ++line.pos;
    uint32_t n = 0;
    bool ok = nextToken(line, line.tokenBuffer) && parseValue(sim, line.tokenBuffer, n);
    if (!ok || !((n >= 1 && n <= 9) || n == 0x10)) {
        parseError(sim, "syntax?");
        return -1;
    }
    return n == 0x10 ? 9 : static_cast<int>(n) - 1;
}

}  // namespace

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

// keys, or keys Fn[=[mark]pin] ...
void cmdKeys(Simulator& sim, int) {
    CommandLine& line = sim.line;
    std::array<HotKey, 10>& keys = sim.ports.hotKeys;
    skipItemSeparators(line);
    if (line.atEnd()) {
        bool any = false;
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k].action == HotKey::unmapped) continue;
            sim.console.printf("F%d = %c%c%d\n", static_cast<int>(k + 1), actionMarks[keys[k].action],
                               keys[k].portLetter(), keys[k].pin.bit);
            any = true;
        }
        if (!any) sim.console.print("No key mappings\n");
        return;
    }
    while (!line.atEnd()) {
        int k = readFunctionKey(sim);
        if (k < 0) return;
        skipBlanks(line);
        if (line.atEnd()) {
            keys[k].action = HotKey::unmapped;
            return;
        }
        if (line.current() != '=') {
            parseError(sim, "syntax?");
            return;
        }
        ++line.pos;
        skipBlanks(line);
        PinAction action = PinAction::SetHigh;
        switch (upperAscii(line.current())) {
        case '!': action = PinAction::SetLow; break;
        case 'T': action = PinAction::Toggle; break;
        case '>': action = PinAction::Raise; break;
        case '<': action = PinAction::Lower; break;
        default: break;
        }
        if (action != PinAction::SetHigh) ++line.pos;
        PinRef pin;
        if (!readPinName(sim, false, pin)) return;
        keys[k].action = static_cast<int16_t>(action);
        keys[k].pin = pin;
        skipItemSeparators(line);
    }
}

// macro, or macro Fn text
void cmdMacro(Simulator& sim, int) {
    CommandLine& line = sim.line;
    MacroTable& macros = sim.macros;
    skipBlanks(line);
    if (line.atEnd()) {
        bool any = false;
        for (size_t k = 0; k < macros.text.size(); ++k) {
            const char* text = macros.text[k].data();
            size_t n = std::strlen(text);
            if (n == 0) continue;
            bool enter = text[n - 1] == '\n';
            sim.console.printf("F%d: %.*s%s\n", static_cast<int>(k + 1), static_cast<int>(enter ? n - 1 : n), text,
                               enter ? "\\n" : "");
            any = true;
        }
        if (!any) sim.console.print("No macros\n");
        return;
    }
    int k = readFunctionKey(sim);
    if (k < 0) return;
    skipBlanks(line);
    std::array<char, 128>& slot = macros.text[static_cast<size_t>(k)];
    size_t n = std::strlen(line.text + line.pos);
    if (n > macroLength) n = macroLength;
    std::memcpy(slot.data(), line.text + line.pos, n);
    slot[n] = '\0';
    if (n >= 2 && slot[n - 2] == '\\' && upperAscii(slot[n - 1]) == 'N') {
        slot[n - 2] = '\n';
        slot[n - 1] = '\0';
    }
}

void updatePortDisplayMasks(Simulator& sim) {
    sim.setPinWatcher(pinWatch::PortDisplay, sim.ports.showPortStatus);
    sim.setPinWatcher(pinWatch::PortsWindow, sim.screen.portsWindowShown);
}

void invalidatePortDisplay(Simulator& sim) { sim.ports.displayStale = true; }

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

namespace {

constexpr uint8_t plain = 0x07, highInput = 0x70, highOutput = 0x27, lowOutput = 0x04;

// One pin's six cells: its state on the port's row, its level (inputs only) on the row below.
void drawPin(Simulator& sim, int row, int column, const PortDisplayCache& port, int p, int bit) {
    uint8_t mask = static_cast<uint8_t>(bitTable[bit]);
    char state = ' ', sign = ' ';
    uint8_t attr = plain;
    char level[5] = "    ";
    if (!(port.implemented & mask)) {
        // a missing pin stays blank
    } else if ((port.tris & mask) || (p == 0 && bit == 7)) {
        // an input, and always the MCLR pin
        bool high = port.inputs & mask;
        state = 'I';
        sign = high ? '+' : '-';
        attr = high ? highInput : plain;
        std::snprintf(level, sizeof level, "%04X", port.levels[bit]);
    } else {
        bool high = port.latch & mask;
        state = 'O';
        sign = high ? '+' : '-';
        attr = high ? highOutput : lowOutput;
    }
    putCell(sim, row, column, Cell{static_cast<uint8_t>(state), attr});
    putCell(sim, row, column + 1, Cell{static_cast<uint8_t>(sign), attr});
    for (int d = 0; d < 4; ++d) putCell(sim, row + 1, column + d, Cell{static_cast<uint8_t>(level[d]), plain});
}

}  // namespace

void portDisplayPinChange(Simulator& sim, PinChangeCause cause) {
    const uint32_t watchers = sim.pinWatchers & pinWatchersFor(cause);
    if (((watchers & pinWatch::PortDisplay) && sim.ports.showPortStatus) || (watchers & pinWatch::PortsWindow))
        drawPortDisplay(sim);
}

void portDisplayReset(Simulator& sim) {
    invalidatePortDisplay(sim);
    sim.ports.hexDigitPending = false;
}

void drawPortDisplay(Simulator& sim) {
    const Cpu& cpu = sim.cpu;
    PortSettings& ports = sim.ports;
    ScreenPosition origin = portsOrigin(sim);
    int y = origin.row, x = origin.column;
    bool stale = ports.displayStale;
    ports.displayStale = false;
    for (int p = 0; p < 2; ++p) {
        int row = y + 2 * p;
        putCell(sim, row, x, Cell{static_cast<uint8_t>('A' + p), plain});
        PortDisplayCache now;
        now.tris = portInputPins(cpu, p);
        now.inputs = portInputBits(cpu, p);
        now.latch = portLatch(cpu, p);
        now.implemented = implementedPins[p];
        now.levels = cpu.pinLevel[p];
        // A pin on its weak pull-up stands at the supply.
        for (int bit = 0; bit < 8; ++bit)
            if (p == 1 && (pullUpPins(cpu) & bitTable[bit])) now.levels[bit] = 0xFFFF;
        if (!stale && now == ports.displayCache[p]) continue;
        ports.displayCache[p] = now;
        for (int bit = 7; bit >= 0; --bit) drawPin(sim, row, x + 3 + 5 * (7 - bit), now, p, bit);
    }
}

namespace {

// Hex entry mode: two hex digits typed make one byte, other characters are dropped. True when c
// completed a byte, which it then holds.
bool hexEntryByte(PortSettings& ports, uint8_t& c) {
    char u = upperAscii(static_cast<char>(c));
    int digit = u >= '0' && u <= '9' ? u - '0' : u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
    if (digit < 0) return false;
    if (!ports.hexDigitPending) {
        ports.hexHighDigit = static_cast<uint8_t>(digit);
        ports.hexDigitPending = true;
        return false;
    }
    ports.hexDigitPending = false;
    c = static_cast<uint8_t>(ports.hexHighDigit * 16 + digit);
    return true;
}

}  // namespace

void deviceKeyEvent(Simulator& sim, const PlatformEvent& event) {
    bool release = event.scanCode & releaseBit;
    if (!release && event.character != 0) {
        uint8_t c = event.character;
        if (sim.screen.hexDisplay && !hexEntryByte(sim.ports, c)) return;
        typedByteForUart(sim, c);
        return;
    }
    uint8_t scan = event.scanCode & ~releaseBit;
    if (scan < scanF1 || scan > scanF10) return;
    const HotKey& hot = sim.ports.hotKeys[scan - scanF1];
    if (hot.action == HotKey::unmapped) return;
    PinAction action = static_cast<PinAction>(hot.action);
    if (release) {
        // A push button goes back when it is let go; switches and knobs act on presses only.
        if (action == PinAction::SetLow) action = PinAction::SetHigh;
        else if (action == PinAction::SetHigh) action = PinAction::SetLow;
        else return;
    }
    setPinDrivenExternally(sim, hot.pin.port, hot.pin.bit, true);
    pinEvent(sim, hot.pin.port, hot.pin.bit, action);
    // Every watcher that sees pin changes hears of it at the end of the instruction.
    if (sim.pinWatchers & pinWatchersFor(PinChangeCause::Other)) sim.run.pinChangeRequest = true;
}


// The software UART takes the byte into its receive queue while its receive side is configured;
// otherwise, and while the queue is full, the byte is dropped.
void typedByteForUart(Simulator& sim, uint8_t byte) { queueRxByte(sim, byte); }

void setUserRegion(Simulator& sim) {
    const int rows = userRowsShown(sim);
    int height;
    if (sim.ports.showPortStatus) height = portRegionRow(sim);
    else if (sim.screen.watchCount != 0) height = sim.screen.windowsShown ? rows - sim.scope.channels : 14;
    else if (sim.scope.on) height = rows - sim.scope.channels;
    else height = rows - 1;
    setUserLimitRow(sim, height);
}

}  // namespace kestrel
