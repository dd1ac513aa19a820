// The soft UART's bit engine: the TX side samples the frames the program bit-bangs on its pin, the
// RX side sends queued bytes to the program as frames on another; both count instruction cycles.
// Received bytes go to their destinations through deliverSoftUartByte.
#include "periph/soft_uart.h"

#include <algorithm>
#include <bit>

#include "cpu/device_pins.h"
#include "periph/devices.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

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

// One bit of the frame sampled at cycle at (its due cycle) from line, unless not sampled; the bit
// timer then runs to the next one, or the frame ends here.
void sampleBit(Simulator& sim, SoftUartTx& tx, uint8_t line, bool sampled, uint64_t at) {
    // While an inverted line's pin is an input nothing is sampled, but the bit counts.
    if (sampled) {
        uint16_t s = tx.shift | (line ? 1 : 0);
        tx.shift = static_cast<uint16_t>(s >> 1 | s << 15);
    }
    // A line that rose again soon after its fall and is high in the middle of the start bit was a
    // glitch (a pin turned to an output before its latch was set, say), not a frame: the receiver
    // waits for the next fall. A longer low start bit is a frame, and wrong if it ends too soon.
    if (tx.bitCounter == 0 && tx.glitch && sampled && line != 0) {
        tx.bitCounter = tx.frameBits;
        return;
    }
    if (++tx.bitCounter < tx.frameBits) {
        tx.countdown = tx.bitPeriod;
        tx.countedTo = at;
        return;
    }
    // Sample k (the start bit is 0) stands at bit 16 - frameBits + k. A wrong parity bit is counted,
    // and the byte delivered all the same.
    if ((tx.shift & tx.frameMask) == tx.frameValue) {
        if (tx.parity != 'N' && !parityHolds(tx)) ++tx.parityErrors;
        deliverSoftUartByte(sim, static_cast<uint8_t>((tx.shift >> tx.dataShift) & tx.dataMask));
    } else {
        ++tx.framingErrors;
    }
}

void txSample(Simulator& sim) {
    SoftUartTx& tx = sim.softUart.tx;
    if (!bitDue(tx, sim.run.runCycles)) return;
    uint8_t line = 0;
    const bool sampled = txLine(sim, tx, line);
    sampleBit(sim, tx, line, sampled, sim.run.runCycles);
    updateSoftUartMasks(sim);
}

// The line moved to line at cycle now, as the start-bit stage sees it: a fall while no frame runs
// starts one, and a rise early in the start bit marks it a glitch.
void lineMoved(Simulator& sim, SoftUartTx& tx, uint8_t line, uint64_t now) {
    if (line == tx.prevLine) return;
    if (line != 0 && tx.countdown != 0 && tx.bitCounter == 0) {
        // Cycles of the half bit to the start bit's middle that are still to come.
        const uint64_t passed = now - tx.countedTo;
        const uint64_t left = passed >= tx.countdown ? 0 : tx.countdown - passed;
        if (left > static_cast<uint64_t>(tx.bitPeriod / 2 - tx.bitPeriod / 4)) tx.glitch = true;
    }
    if (line == 0 && tx.countdown == 0) {
        tx.glitch = false;
        // The samples fall in the middle of the bits.
        tx.bitCounter = 0;
        tx.shift = 0;
        tx.countdown = static_cast<uint16_t>(tx.bitPeriod / 2);
        tx.countedTo = now;
        // From the pin log the bits need no timer slot.
        if (!sim.softUart.txLog.on) updateSoftUartMasks(sim);
    }
    tx.prevLine = line;
}

// The pin log's view of the line from the pins as they are now: what a port write can move of it.
void takeLogLine(Simulator& sim) {
    SoftUartTx& tx = sim.softUart.tx;
    SoftUartTxLog& log = sim.softUart.txLog;
    log.sampled = txLine(sim, tx, log.line);
    const Cpu& cpu = sim.cpu;
    const uint8_t port = tx.pin.port;
    using From = SoftUartTxLog::From;
    if (pinIsInput(cpu, tx)) log.from = From::Fixed;
    else if (tx.inverted) log.from = From::InvertedLatch;
    else log.from = From::Latch;
    // Held low from outside or by a device on the bus, it stays low whatever the latch says.
    const bool pulled = (sim.busPulledLow[port] & tx.pinMask) != 0;
    const bool heldLow = (cpu.pinDriven[port] & tx.pinMask) && cpu.pinLevel[port][tx.pin.bit & 7] <= 0xCCCC;
    if (log.from == From::Latch && (pulled || heldLow)) log.from = From::Fixed;
}

uint8_t logLineAt(const SoftUartTx& tx, const SoftUartTxLog& log, const PinLogEntry& e) {
    const uint8_t latch = e.latch[tx.pin.port & 1];
    switch (log.from) {
    case SoftUartTxLog::From::Latch: return latch & tx.pinMask;
    case SoftUartTxLog::From::InvertedLatch: return static_cast<uint8_t>(~latch & tx.pinMask);
    default: return log.line;
    }
}

// The bits due up to cycle bound, sampled from the logged line.
void sampleLoggedBits(Simulator& sim, uint64_t bound) {
    SoftUartTx& tx = sim.softUart.tx;
    const SoftUartTxLog& log = sim.softUart.txLog;
    while (tx.countdown != 0) {
        const uint64_t due = tx.countedTo + tx.countdown;
        if (due > bound) return;
        tx.countdown = 0;
        tx.countedTo = due;
        sampleBit(sim, tx, log.line, log.sampled, due);
    }
}

// The cycles the pin-change stages see: a change made by a cycle step comes before the steps after
// it in that cycle, so the bits due in it are sampled after the change.
uint64_t stageBound(const Simulator& sim) { return sim.run.runCycles - (sim.inCycleServices ? 1 : 0); }

// Starts the next queued byte unless a frame is being sent: its start bit goes out at the next cycle.
void startRxByte(Simulator& sim) {
    SoftUartRx& rx = sim.softUart.rx;
    if (rx.countdown != 0) return;
    feedSoftUartInput(sim);
    if (rx.queueEmpty()) return;
    uint8_t c = rx.queue[rx.tail];
    rx.tail = static_cast<uint8_t>((rx.tail + 1) & (SoftUartRx::queueSize - 1));
    feedSoftUartInput(sim);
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

}  // namespace

void updateSoftUartMasks(Simulator& sim) {
    const SoftUart& uart = sim.softUart;
    uint64_t due = ~0ULL;
    if (uart.txTiming()) due = uart.tx.countedTo + uart.tx.countdown;
    if (uart.rxTiming()) due = std::min(due, uart.rx.countedTo + uart.rx.countdown);
    sim.timers.set(timer::SoftUart, due);
    sim.setCycleService(cycleService::SoftUart, uart.txTiming() || uart.rxTiming());
    const bool configured = uart.tx.configured;
    const bool logged = configured && uart.txLog.on;
    if (logged) {
        sim.logPins(pinWatch::SoftUartLog);  // it never answers the program: during runs from the pin log
        sim.watchPins(pinWatch::SoftUartLog, pinsOf({uart.tx.pin}));
    } else if (configured) {
        sim.watchPins(pinWatch::SoftUartStart, pinsOf({uart.tx.pin}));
    }
    sim.setPinWatcher(pinWatch::SoftUartLog, logged);
    sim.setPinWatcher(pinWatch::SoftUartStart, configured && !logged);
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
    if (sim.softUart.txLog.on) {
        sampleLoggedBits(sim, stageBound(sim));
        takeLogLine(sim);
        // The start-bit stage is not reached by a reset or a configuration change.
        if (cause == PinChangeCause::Reset || cause == PinChangeCause::ConfigChange) return;
    }
    uint8_t line;
    if (pinIsInput(cpu, tx)) {
        // A port write leaves the line of an input as it was.
        if (cause == PinChangeCause::ProgramPortWrite || !txLine(sim, tx, line)) return;
    } else {
        txLine(sim, tx, line);
    }
    lineMoved(sim, tx, line, sim.run.runCycles);
}

void softUartTakePinLog(Simulator& sim, std::span<const PinLogEntry> entries, uint64_t upTo) {
    SoftUartTx& tx = sim.softUart.tx;
    SoftUartTxLog& log = sim.softUart.txLog;
    if (!log.on) return;
    for (const PinLogEntry& e : entries) {
        const uint8_t line = logLineAt(tx, log, e);
        if (line == log.line && line == tx.prevLine) continue;
        // The bits due in a cycle of the write's instruction see the write.
        sampleLoggedBits(sim, e.cycle);
        log.line = line;
        lineMoved(sim, tx, line, e.cycle);
    }
    sampleLoggedBits(sim, upTo);
    // Counted to upTo, as the bit timer is at the end of a run: a snapshot taken now holds the
    // cycles still to come, and a run from it goes on from its first cycle.
    if (tx.countdown != 0) {
        tx.countdown = static_cast<uint16_t>(tx.countedTo + tx.countdown - upTo);
        tx.countedTo = upTo;
    }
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

void softUartRunStarts(Simulator& sim) {
    SoftUart& uart = sim.softUart;
    startSoftUartOutput(sim);
    // No time passes between runs: the bit timers go on from the run's first cycle.
    uart.tx.countedTo = uart.rx.countedTo = sim.run.runCycles;
    uart.tx.framingErrorsBefore = uart.tx.framingErrors;
    uart.tx.parityErrorsBefore = uart.tx.parityErrors;
    // The frames come from the pin log unless a received byte must be seen in its own cycle, or a
    // device on the pins may move the line inside its own pin stage, after this one.
    uart.txLog.on = uart.tx.configured && !sim.deviceListeners.bytesAwaited &&
                    (sim.pinWatchers & (pinWatch::I2cBus | pinWatch::Lcd)) == 0;
    if (uart.txLog.on) takeLogLine(sim);
    updateSoftUartMasks(sim);
    startRxByte(sim);
}

void softUartBitsRunEnd(Simulator& sim) {
    // The pin log was taken up to the run's last cycle, and the TX side counted to it.
    sim.softUart.txLog.on = false;
    updateSoftUartMasks(sim);
}
}  // namespace kestrel
