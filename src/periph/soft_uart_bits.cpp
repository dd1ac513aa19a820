#include "periph/soft_uart.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/device_pins.h"
#include "files/regular_files.h"
#include "periph/devices.h"
#include "periph/pin_names.h"
#include "periph/port_keys.h"
#include "screen/user_screen.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint16_t minBaud = 110, maxBaud = 57600;

// --- Output sinks.

// After a failed write the bytes are dropped; the failure is reported where the run ends.
void sinkFlush(SoftUartSink& sink, Simulator& sim) {
    const uint32_t count = sink.pending.committed.load(std::memory_order_relaxed);
    if (count == 0) return;
    if (sink.toMirror) {
        sim.platform.mirrorText(sink.buffer.data(), count);
    } else if (sink.error == 0 && !sink.pending.flush()) {
        sink.error = errno ? errno : EIO;
    }
    sink.pending.committed.store(0);
}

inline void sinkPut(SoftUartSink& sink, Simulator& sim, char c) {
    uint32_t count = sink.pending.committed.load(std::memory_order_relaxed);
    if (count == sink.buffer.size()) {
        sinkFlush(sink, sim);
        count = 0;
    }
    sink.buffer[count] = c;
    sink.pending.committed.store(count + 1, std::memory_order_release);
}

// The sink writes to fd from an empty buffer, or with toMirror through the platform's mirror.
void sinkOpen(SoftUartSink& sink, int fd, bool toMirror, const char* name) {
    sink.open = true;
    sink.toMirror = toMirror;
    sink.name = name;
    sink.pending.fd = fd;
    sink.pending.data = sink.buffer.data();
    sink.pending.committed.store(0);
    sink.pending.offset.store(toMirror ? SignalFlushFile::noOffset : 0);
    sink.error = 0;
    sink.errorReported = false;
}

// A failed write of the --uart-out file, once.
void reportSinkError(Simulator& sim, SoftUartSink& sink) {
    if (sink.error == 0 || sink.errorReported) return;
    sink.errorReported = true;
    sim.console.print("cannot write ");
    sim.console.print(sink.name.c_str());
    sim.console.printf(": %s; serial output to it stopped\n", std::strerror(sink.error));
}

// Closes the --uart-out file; a failure counts as a failed write.
void sinkClose(SoftUartSink& sink) {
    if (!sink.open) return;
    sink.open = false;
    unregisterSignalFlush(&sink.pending);
    if (sink.toMirror || sink.pending.fd < 0) return;
    if (::close(sink.pending.fd) != 0 && sink.error == 0) sink.error = errno ? errno : EIO;
    sink.pending.fd = -1;
}

// A received byte: to the --uart-out file as it is, and shown on the user screen (a byte 0 shows
// nothing), also in the output log. Standard output in batch mode takes the text the screen shows.
void deliverByte(Simulator& sim, uint8_t byte) {
    SoftUart& uart = sim.softUart;
    if (uart.out.open) sinkPut(uart.out, sim, static_cast<char>(byte));
    noteReceivedByte(sim, byte);
    if (byte == 0) return;
    if (uart.echoOn) {
        char text[4] = {static_cast<char>(byte), '\0'};
        if (sim.screen.hexDisplay) std::snprintf(text, sizeof text, "%02X ", byte);
        for (const char* p = text; *p; ++p) sinkPut(uart.echo, sim, *p);
    }
    showProgramOutput(sim, byte);
}

// --- Frames.

// Counts a running bit timer down by the cycles passed since it was last counted; true when its
// bit is due now.
bool bitDue(SoftUartSide& side, uint64_t now) {
    uint64_t passed = now - side.countedTo;
    side.countedTo = now;
    if (passed >= side.countdown) {
        side.countdown = 0;
        return true;
    }
    side.countdown = static_cast<uint16_t>(side.countdown - passed);
    return false;
}

// Starts a bit timer from the current cycle.
void startTimer(Simulator& sim, SoftUartSide& side, uint16_t cycles) {
    side.countdown = cycles;
    side.countedTo = sim.run.runCycles;
}

bool pinIsInput(const Cpu& cpu, const SoftUartSide& side) { return portInputPins(cpu, side.pin.port) & side.pinMask; }

// The TX line's level after inversion into line, the pin mask or 0: the level of the line on its
// pull-up, whatever drives it. An inverted line has no pull-up and is the latch of an output pin;
// false while its pin is an input.
bool txLine(const Simulator& sim, const SoftUartTx& tx, uint8_t& line) {
    const Cpu& cpu = sim.cpu;
    const uint8_t port = tx.pin.port;
    const uint8_t latch = portLatch(cpu, port);
    if (tx.inverted) {
        line = static_cast<uint8_t>(~latch & tx.pinMask);
        return !pinIsInput(cpu, tx);
    }
    if (pinIsInput(cpu, tx))
        line = portInputBits(cpu, port) & tx.pinMask;  // let go: the pin's input bit shows the line
    else if ((cpu.pinDriven[port] | sim.busPulledLow[port]) & tx.pinMask)
        line = busLevels(sim, port, sim.busPulledLow[port]) & tx.pinMask;  // others drive it as well
    else
        line = latch & tx.pinMask;
    return true;
}

// Of a whole frame with parity: the data bits and the parity bit hold an even number of ones
// for even parity, an odd number for odd.
bool parityHolds(const SoftUartTx& tx) {
    const unsigned bits = (tx.shift >> tx.dataShift) & ((1u << (tx.dataBits + 1)) - 1);
    return (std::popcount(bits) & 1) == (tx.parity == 'O' ? 1 : 0);
}

void txSample(Simulator& sim) {
    SoftUartTx& tx = sim.softUart.tx;
    if (!bitDue(tx, sim.run.runCycles)) return;
    // While an inverted line's pin is an input nothing is sampled, but the bit counts.
    uint8_t line = 0;
    const bool sampled = txLine(sim, tx, line);
    if (sampled) {
        uint16_t s = tx.shift | (line ? 1 : 0);
        tx.shift = static_cast<uint16_t>(s >> 1 | s << 15);
    }
    // A line that rose again soon after its fall and is high in the middle of the start bit was a
    // glitch (a pin turned to an output before its latch was set, say), not a frame: the receiver
    // waits for the next fall. A longer low start bit is a frame, and wrong if it ends too soon.
    if (tx.bitCounter == 0 && tx.glitch && sampled && line != 0) {
        tx.bitCounter = tx.frameBits;
        updateSoftUartMasks(sim);
        return;
    }
    if (++tx.bitCounter < tx.frameBits) {
        startTimer(sim, tx, tx.bitPeriod);
        updateSoftUartMasks(sim);
        return;
    }
    // Sample k (the start bit is 0) stands at bit 16 - frameBits + k. A wrong parity bit is counted,
    // and the byte delivered all the same.
    if ((tx.shift & tx.frameMask) == tx.frameValue) {
        if (tx.parity != 'N' && !parityHolds(tx)) ++tx.parityErrors;
        deliverByte(sim, static_cast<uint8_t>((tx.shift >> tx.dataShift) & tx.dataMask));
    } else {
        ++tx.framingErrors;
    }
    updateSoftUartMasks(sim);
}

void feedFromInput(Simulator& sim);

// Starts the next queued byte unless a frame is being sent: its start bit goes out at the next cycle.
void startRxByte(Simulator& sim) {
    SoftUartRx& rx = sim.softUart.rx;
    if (rx.countdown != 0) return;
    feedFromInput(sim);
    if (rx.queueEmpty()) return;
    uint8_t c = rx.queue[rx.tail];
    rx.tail = static_cast<uint8_t>((rx.tail + 1) & (SoftUartRx::queueSize - 1));
    feedFromInput(sim);
    uint16_t frame = static_cast<uint16_t>((c & rx.dataMask) << 1 | rx.stopPattern);
    if (rx.parity != 'N') {
        uint16_t p = rx.parity == 'O' ? 1 : 0;
        for (int b = 0; b < rx.dataBits; ++b) p ^= (c >> b) & 1;
        frame = static_cast<uint16_t>(frame | p << (rx.dataBits + 1));
    }
    if (rx.inverted) frame ^= 0xFFFF;
    rx.frame = frame;
    rx.bitCounter = 0;
    startTimer(sim, rx, 1);
    updateSoftUartMasks(sim);
}

// Drives the next bit onto the RX pin through the pin's event: the level goes all the way, so the
// input bit follows it at once, and the pin's own duty applies as on the chip (an edge on RB0 sets
// INTF, RA4 clocks TMR0, a low MCLR resets).
void rxDrive(Simulator& sim) {
    SoftUartRx& rx = sim.softUart.rx;
    if (!bitDue(rx, sim.run.runCycles)) return;
    if (rx.bitCounter >= rx.frameBits) {
        // The last stop bit has been held for a whole bit period.
        startRxByte(sim);
        updateSoftUartMasks(sim);
        return;
    }
    setPinDrivenExternally(sim, rx.pin.port, rx.pin.bit, true);
    pinEvent(sim, rx.pin.port, rx.pin.bit, (rx.frame & 1) ? PinAction::SetHigh : PinAction::SetLow);
    rx.frame >>= 1;
    processPinChanges(sim, PinChangeCause::Other);
    ++rx.bitCounter;
    startTimer(sim, rx, rx.bitPeriod);
    updateSoftUartMasks(sim);
}

// --- The --uart-in file: its bytes enter the queue as if typed, as long as it has room.

void feedFromInput(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    SoftUartSource& in = uart.in;
    if (!in.file || !uart.rx.configured) return;
    while (!uart.rx.queueFull()) {
        if (in.next == in.count) {
            in.count = static_cast<uint16_t>(std::fread(in.buffer.data(), 1, in.buffer.size(), in.file));
            in.next = 0;
            if (in.count == 0) {
                std::fclose(in.file);
                in.file = nullptr;
                return;
            }
        }
        uart.rx.queue[uart.rx.head] = in.buffer[in.next++];
        uart.rx.head = static_cast<uint8_t>((uart.rx.head + 1) & (SoftUartRx::queueSize - 1));
    }
}

// --- Configuration.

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

// "5 framing errors", "1 parity error", "5 framing, 2 parity errors": short enough for the setting
// line to stay within 80 columns; empty when both are 0.
void describeErrors(char* text, size_t size, uint32_t framing, uint32_t parity) {
    int at = 0;
    text[0] = '\0';
    if (framing != 0) at = std::snprintf(text, size, parity != 0 ? "%u framing, " : "%u framing", framing);
    const uint32_t last = parity != 0 ? parity : framing;
    if (parity != 0) at += std::snprintf(text + at, size - static_cast<size_t>(at), "%u parity", parity);
    if (last != 0) std::snprintf(text + at, size - static_cast<size_t>(at), last == 1 ? " error" : " errors");
}

void printSide(Simulator& sim, const SoftUartSide& side) {
    sim.console.printf("pin %x%x %u %d%c%d", side.pin.port + 10, side.pin.bit, side.baud, side.dataBits, side.parity,
                       side.stopBits);
}

}  // namespace

SoftUart::~SoftUart() {
    // Only a session that did not end (a test) gets here with the file open; between runs its
    // buffer is empty.
    sinkClose(out);
    if (in.file) std::fclose(in.file);
}

void updateSoftUartMasks(Simulator& sim) {
    const SoftUart& uart = sim.softUart;
    uint64_t due = ~0ULL;
    if (uart.txTiming()) due = uart.tx.countedTo + uart.tx.countdown;
    if (uart.rxTiming()) due = std::min(due, uart.rx.countedTo + uart.rx.countdown);
    sim.timers.set(timer::SoftUart, due);
    sim.setCycleService(cycleService::SoftUart, uart.txTiming() || uart.rxTiming());
    sim.setPinWatcher(pinWatch::SoftUartStart, sim.softUart.tx.configured);
}

void softUartCycle(Simulator& sim) {
    if (sim.softUart.rxTiming()) rxDrive(sim);
    if (sim.softUart.txTiming()) txSample(sim);
}

void softUartBusLines(const Simulator& sim, std::array<uint8_t, 2>& lines) {
    const SoftUartTx& tx = sim.softUart.tx;
    if (tx.configured && !tx.inverted) lines[tx.pin.port & 1] |= static_cast<uint8_t>(1u << (tx.pin.bit & 7));
}

void softUartWatchStart(Simulator& sim, PinChangeCause cause) {
    Cpu& cpu = sim.cpu;
    SoftUartTx& tx = sim.softUart.tx;
    uint8_t line;
    if (pinIsInput(cpu, tx)) {
        // A port write leaves the line of an input as it was.
        if (cause == PinChangeCause::ProgramPortWrite || !txLine(sim, tx, line)) return;
    } else {
        txLine(sim, tx, line);
    }
    if (line == tx.prevLine) return;
    if (line != 0 && tx.countdown != 0 && tx.bitCounter == 0) {
        // Cycles of the half bit to the start bit's middle that are still to come.
        const uint64_t passed = sim.run.runCycles - tx.countedTo;
        const uint64_t left = passed >= tx.countdown ? 0 : tx.countdown - passed;
        if (left > static_cast<uint64_t>(tx.bitPeriod / 2 - tx.bitPeriod / 4)) tx.glitch = true;
    }
    if (line == 0 && tx.countdown == 0) {
        tx.glitch = false;
        // The samples fall in the middle of the bits.
        tx.bitCounter = 0;
        tx.shift = 0;
        startTimer(sim, tx, static_cast<uint16_t>(tx.bitPeriod / 2));
        updateSoftUartMasks(sim);
    }
    tx.prevLine = line;
}

void softUartReset(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    uart.tx.prevLine = uart.tx.pinMask;
    uart.tx.countdown = 0;
    uart.rx.countdown = 0;
    // The receive side drives its pin through every reset.
    if (uart.rx.configured) setPinDrivenExternally(sim, uart.rx.pin.port, uart.rx.pin.bit, true);
    updateSoftUartMasks(sim);
}

void queueRxByte(Simulator& sim, uint8_t byte) {
    SoftUartRx& rx = sim.softUart.rx;
    if (!rx.configured) return;
    if (!rx.queueFull()) {
        rx.queue[rx.head] = byte;
        rx.head = static_cast<uint8_t>((rx.head + 1) & (SoftUartRx::queueSize - 1));
    }
    startRxByte(sim);
}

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

void softUartRunStarts(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    uart.echoOn = !uart.out.open && sim.platform.linesMode();
    if (uart.echoOn) {
        sinkOpen(uart.echo, sim.platform.mirrorFd(), true, "");
        registerSignalFlush(&uart.echo.pending);
    }
    if (uart.out.open) registerSignalFlush(&uart.out.pending);
    // No time passes between runs: the bit timers go on from the run's first cycle.
    uart.tx.countedTo = uart.rx.countedTo = sim.run.runCycles;
    uart.tx.framingErrorsBefore = uart.tx.framingErrors;
    uart.tx.parityErrorsBefore = uart.tx.parityErrors;
    updateSoftUartMasks(sim);
    startRxByte(sim);
}

void softUartRunEnds(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    if (uart.out.open) {
        sinkFlush(uart.out, sim);
        unregisterSignalFlush(&uart.out.pending);
        reportSinkError(sim, uart.out);
    }
    if (uart.echoOn) {
        const uint32_t count = uart.echo.pending.committed.load(std::memory_order_relaxed);
        const bool lineEnded = count == 0 || uart.echo.buffer[count - 1] == '\n';
        sinkFlush(uart.echo, sim);
        unregisterSignalFlush(&uart.echo.pending);
        uart.echo.open = false;
        // The run's report starts on a line of its own.
        if (!lineEnded) sim.platform.mirrorText("\n", 1);
    }
    uart.echoOn = false;
    // Frames that went wrong in this run: the likeliest cause is a baud rate the program does not use.
    const uint32_t framing = uart.tx.framingErrors - uart.tx.framingErrorsBefore;
    const uint32_t parity = uart.tx.parityErrors - uart.tx.parityErrorsBefore;
    if (framing != 0 || parity != 0) {
        char errors[64];
        describeErrors(errors, sizeof errors, framing, parity);
        sim.console.printf("softuart: %s; is the %s right?\n", errors, framing != 0 ? "baud rate" : "format");
    }
}

bool openUartOutput(Simulator& sim, const char* name) {
    SoftUartSink& out = sim.softUart.out;
    closeUartOutput(sim);
    if (std::strcmp(name, "-") == 0) {
        sinkOpen(out, sim.platform.mirrorFd(), true, name);
        return true;
    }
    // A FIFO or a device would block the open or a write in the middle of a run.
    const int fd =
        fileKind(name) == FileKind::Other ? -1 : ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        sim.console.printf("cannot create soft UART output file %s%s\n", name, openFailureReason(errno).c_str());
        return false;
    }
    sinkOpen(out, fd, false, name);
    return true;
}

void closeUartOutput(Simulator& sim) {
    SoftUartSink& out = sim.softUart.out;
    sinkFlush(out, sim);
    sinkClose(out);
    reportSinkError(sim, out);
}

bool uartOutputLost(const Simulator& sim) { return sim.softUart.out.error != 0; }

bool openUartInput(Simulator& sim, const char* name) {
    SoftUartSource& in = sim.softUart.in;
    if (in.file) std::fclose(in.file);
    in.count = in.next = 0;
    in.file = openRegularFile(name);
    if (!in.file) {
        sim.console.printf("cannot open soft UART input file %s%s\n", name, openFailureReason(errno).c_str());
        return false;
    }
    return true;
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
        describeErrors(errors, sizeof errors, uart.tx.framingErrors, uart.tx.parityErrors);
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
