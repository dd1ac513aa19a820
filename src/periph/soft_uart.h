// The software UART: the TX side samples the frames the program bit-bangs on a pin and shows each
// byte on the user screen; the RX side sends typed bytes to the program as frames on another pin.
// Both count instruction cycles; bit periods follow the clock frequency. Sides are named from the
// chip's point of view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "cpu/cpu.h"
#include "cpu/device_masks.h"
#include "platform/signal_flush.h"

namespace kestrel {

struct Simulator;

// The settings and bit timer of one side.
struct SoftUartSide {
    bool configured = false;
    PinRef pin;
    bool inverted = false;  // idle low, start bit high
    uint16_t baud = 0;      // 110 to 57600
    uint8_t dataBits = 8;   // 7 or 8
    char parity = 'N';      // 'E', 'N' or 'O'
    uint8_t stopBits = 1;   // 1 or 2
    uint16_t bitPeriod = 0;  // instruction cycles per bit: (clock / 4) / baud
    uint8_t frameBits = 10;  // start + data + parity + stop bits
    uint8_t dataMask = 0xFF;
    uint8_t pinMask = 0x01;
    uint16_t countdown = 0;  // cycles until the next bit is sampled or driven; 0 = idle
    // The runCycles value the countdown was counted to: the engine steps the UART only in the
    // cycles it is due, and each step counts down the cycles passed since the last.
    uint64_t countedTo = 0;
    uint8_t bitCounter = 0;  // bits sampled or driven in the current frame
};

// Receives what the program transmits.
struct SoftUartTx : SoftUartSide {
    uint16_t shift = 0;       // samples; each new one enters at bit 15
    uint8_t prevLine = 0;     // line level (after inversion, masked) at the previous pin change
    bool glitch = false;      // the line rose again within a quarter bit of the fall that started the frame
    uint16_t frameValue = 0;  // what the start and stop bit positions must hold: 0x8000 or 0xC000
    uint16_t frameMask = 0;   // the start and stop bit positions after a whole frame
    uint8_t dataShift = 0;    // where data bit 0 stands after a whole frame
    // Frames dropped for a start or stop bit of the wrong level, and bytes delivered with the
    // wrong parity, since the side was configured; and both as they stood when the run began.
    uint32_t framingErrors = 0, parityErrors = 0;
    uint32_t framingErrorsBefore = 0, parityErrorsBefore = 0;
};

// Sends queued bytes to the program.
struct SoftUartRx : SoftUartSide {
    // A ring of 32: full when advancing the head would reach the tail, so it holds 31 bytes.
    static constexpr uint8_t queueSize = 32;
    std::array<uint8_t, queueSize> queue{};
    uint8_t head = 0;  // advanced only by queueRxByte
    uint8_t tail = 0;  // advanced only by startRxByte
    uint16_t frame = 0;        // bits of the frame being sent, next one in bit 0
    uint16_t stopPattern = 0;  // the stop bits in their frame positions
    bool queueEmpty() const { return head == tail; }
    bool queueFull() const { return ((head + 1) & (queueSize - 1)) == tail; }
};

// Bytes on their way to a file or, through the platform's mirror, to standard output. They are
// gathered in a fixed buffer during a run and written when it fills and when the run ends, so the
// engine does no output per byte; a signal that ends the process meanwhile writes them too.
struct SoftUartSink {
    bool open = false;
    bool toMirror = false;  // standard output, after the transcript text printed before
    std::string name;       // the file, for the report of a failed write
    std::array<char, 4096> buffer{};
    // The file's descriptor (the mirror's for standard output) and the bytes gathered in buffer.
    SignalFlushFile pending;
    int error = 0;  // of the first failed write, after which nothing more is written
    bool errorReported = false;
};

// The --uart-in file: read a buffer at a time as the receive queue takes its bytes.
struct SoftUartSource {
    std::FILE* file = nullptr;
    std::array<uint8_t, 4096> buffer{};
    uint16_t count = 0;
    uint16_t next = 0;
};

// How the TX side follows its line through a run from the pin log: the level its bits are sampled
// from, and how a logged port write moves it (only an output's latch can; a line that anything else
// holds changes only where the pins are processed, where the stage takes it anew).
struct SoftUartTxLog {
    bool on = false;       // this run's frames are decoded from the pin log, without a bit timer
    uint8_t line = 0;      // the line's level after inversion, the pin mask or 0
    bool sampled = true;   // false: an inverted line's pin is an input, and its bits count unsampled
    enum class From : uint8_t { Fixed, Latch, InvertedLatch } from = From::Fixed;
};

struct SoftUart {
    SoftUartTx tx;
    SoftUartRx rx;
    SoftUartTxLog txLog;  // the run's, never in a snapshot: each run sets it at its start
    // A side has work only while its bit timer runs: an idle UART costs the engine nothing per
    // cycle, and a running one only the cycles a bit is due in (its slot of Machine.timers).
    bool txTiming() const { return tx.countdown != 0 && !txLog.on; }
    bool rxTiming() const { return rx.countdown != 0; }

    SoftUartSink out;      // --uart-out: every received byte, as received
    SoftUartSink echo;     // batch mode without --uart-out: the text the bytes put on the user screen
    bool echoOn = false;   // set for a run whose received text goes to standard output
    SoftUartSource in;     // --uart-in

    SoftUart() = default;
    SoftUart(const SoftUart&) = delete;
    SoftUart& operator=(const SoftUart&) = delete;
    ~SoftUart();
};

// After anything that starts, stops or reloads a bit timer or changes a side: the engine steps
// the UART while a bit timer runs, in the cycle the next bit is due, and the start-bit detection
// watches the pins while the TX side is configured.
void updateSoftUartMasks(Simulator& sim);
// The cycles a bit timer runs in, up to the one its bit is due in at least: the RX side's step
// (while its timer runs), then the TX side's (likewise).
void softUartCycle(Simulator& sim);
// Its bus line: the transmit line, unless inverted (it idles low then).
void softUartBusLines(const Simulator& sim, std::array<uint8_t, 2>& lines);
// Pin-change stage 1, for every change but a reset's or a configuration change's: a falling TX
// line starts a frame, whatever made it fall (a port write, a TRIS write, something outside).
void softUartWatchStart(Simulator& sim, PinChangeCause cause);
// The reset command: bit timers stop (a frame in progress is abandoned, queued bytes stay) and the
// TX line is idle.
void softUartReset(Simulator& sim);
// A typed byte for the RX side: queued unless the queue is full (then dropped), and sent when the
// line is free.
void queueRxByte(Simulator& sim, uint8_t byte);
// After a frequency change: the bit periods of the configured sides.
void recomputeBitPeriods(Simulator& sim);
// Whether a configured side's baud rate needs more than clockFrequency / 16 allows.
bool softUartTooFast(const Simulator& sim, uint32_t clockFrequency);

// Around every run: the start feeds the receive queue from the --uart-in file; the end writes
// what was received to the --uart-out file or, in batch mode, to standard output.
void softUartRunStarts(Simulator& sim);
void softUartRunEnds(Simulator& sim);
// The run's end, after the pin log was taken: the TX side takes its bit timer and start-bit stage
// again (between runs, and for a run that needs each received byte in its own cycle).
void softUartBitsRunEnd(Simulator& sim);
// While a run's frames come from the pin log: the TX side's samples and edges up to upTo, from the
// logged port writes of its pin, as its bit timer and start-bit stage would have taken them.
void softUartTakePinLog(Simulator& sim, std::span<const PinLogEntry> entries, uint64_t upTo);

// The start of the run's output: in batch mode without a --uart-out file the received text is
// echoed to standard output.
void startSoftUartOutput(Simulator& sim);
// A received byte to the --uart-out file, the user screen (and its echo) and the expectation.
void deliverSoftUartByte(Simulator& sim, uint8_t byte);
// The --uart-in file: its bytes enter the receive queue as if typed, as long as it has room.
void feedSoftUartInput(Simulator& sim);
// "5 framing errors", "1 parity error", "5 framing, 2 parity errors"; empty when both are 0.
void describeSoftUartErrors(char* text, size_t size, uint32_t framing, uint32_t parity);

// Start-up options: --uart-out FILE ("-" for standard output) and --uart-in FILE. Each returns
// false after printing why the file cannot be used.
bool openUartOutput(Simulator& sim, const char* name);
bool openUartInput(Simulator& sim, const char* name);
// At the end of the session: the --uart-out file is closed (a failure to write it reported).
void closeUartOutput(Simulator& sim);
// Whether bytes meant for the --uart-out file were lost: the session then fails.
bool uartOutputLost(const Simulator& sim);

}  // namespace kestrel
