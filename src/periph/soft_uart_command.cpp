// The soft UART's settings: the softuart command, the bit periods at a new clock frequency, and
// the view command that shows the user screen the received text is on.
#include <cstdio>
#include <cstdlib>

#include "cpu/device_pins.h"
#include "periph/devices.h"
#include "periph/pin_names.h"
#include "periph/port_keys.h"
#include "periph/soft_uart.h"
#include "screen/user_screen.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint16_t minBaud = 110, maxBaud = 57600;


struct SideSettings {
    PinRef pin;
    bool inverted = false;
    uint16_t baud = 0;
    char dataBits = 0, parity = 0, stopBits = 0;
};

uint16_t bitPeriodFor(uint32_t clockFrequency, uint16_t baud) {
    return static_cast<uint16_t>(clockFrequency / 4 / baud);
}

void configureSide(Simulator& sim, SoftUartSide& side, const SideSettings& s) {
    side.configured = true;
    side.pin = s.pin;
    side.inverted = s.inverted;
    side.baud = s.baud;
    side.dataBits = static_cast<uint8_t>(s.dataBits - '0');
    side.parity = s.parity;
    side.stopBits = static_cast<uint8_t>(s.stopBits - '0');
    side.bitPeriod = bitPeriodFor(sim.clockFrequency, s.baud);
    side.frameBits = static_cast<uint8_t>(1 + side.dataBits + (side.parity != 'N' ? 1 : 0) + side.stopBits);
    side.dataMask = side.dataBits == 7 ? 0x7F : 0xFF;
    side.pinMask = static_cast<uint8_t>(bitTable[s.pin.bit]);
    side.bitCounter = side.frameBits;
    side.countdown = 0;
}

void configureTx(Simulator& sim, const SideSettings& s) {
    SoftUartTx& tx = sim.softUart.tx;
    configureSide(sim, tx, s);
    tx.prevLine = tx.pinMask;
    tx.shift = 0;
    tx.frameValue = tx.stopBits == 2 ? 0xC000 : 0x8000;
    tx.frameMask = static_cast<uint16_t>(1 << (16 - tx.frameBits) | tx.frameValue);
    tx.dataShift = static_cast<uint8_t>(17 - tx.frameBits);
    tx.framingErrors = tx.parityErrors = 0;
}

void configureRx(Simulator& sim, const SideSettings& s) {
    SoftUartRx& rx = sim.softUart.rx;
    configureSide(sim, rx, s);
    int position = 1 + rx.dataBits + (rx.parity != 'N' ? 1 : 0);
    rx.stopPattern = static_cast<uint16_t>((rx.stopBits == 2 ? 3 : 1) << position);
    // The line idles at the stop level; the pin's level itself is left as it is.
    sim.ports.resetLevels[s.pin.port][s.pin.bit] = s.inverted ? 0x0000 : 0xFFFF;
    setPinDrivenExternally(sim, s.pin.port, s.pin.bit, true);
    setInputBits(sim, s.pin.port, rx.pinMask, s.inverted ? 0 : rx.pinMask);
}

char formatCharacter(CommandLine& line) {
    skipBlanks(line);
    char c = line.current();
    if (c != '\0') ++line.pos;
    return c;
}

// [!] pin baud format; the RX side's pin must differ from the TX side's (other). Reports its own
// errors.
bool readSide(Simulator& sim, SideSettings& s, const PinRef* other) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (line.current() == '!') {
        s.inverted = true;
        ++line.pos;
    }
    if (!readPinName(sim, false, s.pin)) return false;
    if (!parseDecimalWord(sim, s.baud)) return false;
    // The decimal reader wraps at 16 bits; a baud number above 65535 is no number here.
    if (std::strtoul(line.tokenBuffer, nullptr, 10) > 0xFFFF) {
        parseError(sim, "number?");
        return false;
    }
    s.dataBits = formatCharacter(line);
    s.parity = upperAscii(formatCharacter(line));
    s.stopBits = formatCharacter(line);
    bool valid = (s.dataBits == '7' || s.dataBits == '8') && (s.parity == 'E' || s.parity == 'N' || s.parity == 'O') &&
                 (s.stopBits == '1' || s.stopBits == '2') && s.baud >= minBaud && s.baud <= maxBaud &&
                 !(other && other->port == s.pin.port && other->bit == s.pin.bit);
    if (!valid) {
        parseError(sim, "syntax?");
        return false;
    }
    if (sim.clockFrequency / 16 < s.baud) {
        parseError(sim, "frequency too slow for SoftUart");
        return false;
    }
    return true;
}
void printSide(Simulator& sim, const SoftUartSide& side) {
    sim.console.printf("pin %x%x %u %d%c%d", side.pin.port + 10, side.pin.bit, side.baud, side.dataBits, side.parity,
                       side.stopBits);
}

}  // namespace

void recomputeBitPeriods(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    if (uart.tx.configured) uart.tx.bitPeriod = bitPeriodFor(sim.clockFrequency, uart.tx.baud);
    if (uart.rx.configured) uart.rx.bitPeriod = bitPeriodFor(sim.clockFrequency, uart.rx.baud);
}

bool softUartTooFast(const Simulator& sim, uint32_t clockFrequency) {
    const SoftUart& uart = sim.softUart;
    return (uart.tx.configured && clockFrequency / 16 < uart.tx.baud) ||
           (uart.rx.configured && clockFrequency / 16 < uart.rx.baud);
}

// softuart [[!]pin baud format [[!]pin baud format] | OFF]
void cmdSoftUart(Simulator& sim, int) {
    CommandLine& line = sim.line;
    SoftUart& uart = sim.softUart;
    skipBlanks(line);
    if (line.atEnd()) {
        if (!uart.tx.configured) {
            sim.console.print("No soft UART\n");
            return;
        }
        sim.console.print("Softuart: TX: ");
        printSide(sim, uart.tx);
        sim.console.print("  RX: ");
        if (uart.rx.configured)
            printSide(sim, uart.rx);
        else
            sim.console.print("None");
        char errors[64];
        describeSoftUartErrors(errors, sizeof errors, uart.tx.framingErrors, uart.tx.parityErrors);
        sim.console.printf("%s%s\n", errors[0] ? "  " : "", errors);
        return;
    }
    // Both sides go off first; a frame in progress is abandoned, and the receive pin is let go.
    if (uart.rx.configured) setPinDrivenExternally(sim, uart.rx.pin.port, uart.rx.pin.bit, false);
    for (SoftUartSide* side : {static_cast<SoftUartSide*>(&uart.tx), static_cast<SoftUartSide*>(&uart.rx)}) {
        side->configured = false;
        side->inverted = false;
        side->countdown = 0;
    }
    updateSoftUartMasks(sim);
    updateBusLines(sim);
    if (restIsWord(line, "OFF")) return;

    SideSettings tx, rx;
    if (!readSide(sim, tx, nullptr)) return;
    skipBlanks(line);
    bool withRx = !line.atEnd();
    if (withRx && !readSide(sim, rx, &tx.pin)) return;
    configureTx(sim, tx);
    if (withRx) configureRx(sim, rx);
    updateSoftUartMasks(sim);
    updateBusLines(sim);
}

// view [P]: the user screen (or the port display) until a key is pressed.
void cmdView(Simulator& sim, int) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (line.atEnd()) {
        if (!sim.softUart.tx.configured) {
            sim.console.print("No soft UART\n");
            return;
        }
        bool swapping = sim.screen.screenSwapping;
        sim.screen.screenSwapping = true;
        swapScreens(sim);
        sim.platform.present();
        sim.platform.readKey();
        swapScreens(sim);
        sim.screen.screenSwapping = swapping;
        return;
    }
    if (upperAscii(line.current()) != 'P') {
        parseError(sim, "syntax?");
        return;
    }
    // The display is drawn in full on the swapped-in screen, whatever it drew last.
    bool show = sim.ports.showPortStatus;
    sim.ports.showPortStatus = true;
    updatePortDisplayMasks(sim);
    swapScreens(sim);
    invalidatePortDisplay(sim);
    processPinChanges(sim, PinChangeCause::Other);
    sim.platform.present();
    sim.platform.readKey();
    swapScreens(sim);
    sim.ports.showPortStatus = show;
    updatePortDisplayMasks(sim);
}

}  // namespace kestrel
