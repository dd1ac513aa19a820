// The function keys: the pins they act on during a run (keys), the texts they type at the command
// line (macro), and the keyboard handler a run passes its key events to.
#include <cstring>

#include "cpu/device_pins.h"
#include "inspect/expression.h"
#include "periph/pin_names.h"
#include "periph/port_keys.h"
#include "periph/soft_uart.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t releaseBit = 0x80;
constexpr uint8_t scanF1 = 0x3B, scanF10 = 0x44;
constexpr int macroLength = 127;

// Action marks in action order: SetLow, SetHigh, Toggle, Raise, Lower.
constexpr char actionMarks[] = "! T><";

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
}  // namespace kestrel
