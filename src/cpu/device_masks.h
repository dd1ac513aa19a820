// The bits by which the devices outside the chip tell the engine what they need of it: per-cycle
// services (stepped in every instruction cycle while the bit is set) and pin watchers (handed
// every pin change while the bit is set). Each device sets and clears its own bits from its
// configuration; with every bit clear the engine pays one test per cycle and per pin change.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

// Machine.cycleServices: one bit per device that works in instruction cycles, every one or (the
// timed ones) those it names in the timer queue. The device table (periph/devices) steps them in
// its order, which is this one.
namespace cycleService {
constexpr uint32_t Throttle = 1u << 0;      // the clock's busy wait per cycle
constexpr uint32_t Stimulus = 1u << 1;      // stimulus entries, in the cycles they are due
constexpr uint32_t SoftUart = 1u << 2;      // receive-pin driver, then transmit-pin monitor, per bit
constexpr uint32_t Oscilloscope = 1u << 3;  // the periodic sample, in the cycles it is due
constexpr uint32_t RealTime = 1u << 4;      // pacing to the host clock, in the cycles it is due
constexpr uint32_t History = 1u << 5;       // the run history: in the cycles stepped, its keys when due
// The services that work only in the cycles their slot of Machine.timers names.
constexpr uint32_t timed = Stimulus | SoftUart | Oscilloscope | RealTime | History;
}  // namespace cycleService

// Machine.pinWatchers: one bit per watcher of the pins. The device table runs the stages in its
// order, which is this one.
namespace pinWatch {
constexpr uint32_t SoftUartStart = 1u << 0;  // start-bit detection on the transmit pin
constexpr uint32_t I2cBus = 1u << 1;         // the I2C EEPROM's clock and data lines
constexpr uint32_t Lcd = 1u << 2;            // the LCD module's E, RS, RW and data lines
constexpr uint32_t ScopeChange = 1u << 3;    // the oscilloscope's pins (its samples, by change or interval)
constexpr uint32_t PortDisplay = 1u << 4;    // the "show port I/O status" switch is on
constexpr uint32_t PortsWindow = 1u << 5;    // the window layout shows the ports window
constexpr uint32_t Vcd = 1u << 6;            // the waveform recording
// Not a device: while the chip model is on, every pin change settles the pins first, and the run
// engine leaves every port write to the register behaviours.
constexpr uint32_t ChipModel = 1u << 7;
// Not a device either: while a bus is attached to pins, every pin change settles its lines first,
// but for a port write, which moves no line an input's buffer sees (with the chip model on, its
// own settling takes the lines in).
constexpr uint32_t BusLines = 1u << 8;
constexpr uint32_t Expectation = 1u << 9;  // an expect command waits for a pin level or LCD text
// The transmit pin's frames during a run, decoded from the pin log (every cause reaches it: the
// line a bit is sampled from follows a reset too); a run that needs each received byte in its own
// cycle takes SoftUartStart and the bit timer instead.
constexpr uint32_t SoftUartLog = 1u << 10;
}  // namespace pinWatch

// What a program's port write must show the pin watchers, per port: a write that changes no pin in
// pins, as the watchers saw the port when their stages last ran (seenLatch, seenInputs), is done
// without them. stale marks the pins the watchers may see otherwise (every pin after the watchers
// changed, after a reset's or a configuration's pin processing, and always while a watcher that
// named no pins is on). With the chip model on, pins holds RA4, RB0 and the bus lines as well (their
// settling is more than a copy), and follow the outputs whose input bits take their latch bits.
struct PortWatch {
    uint8_t pins = 0;
    uint8_t follow = 0;  // next to pins: translated code tests both at once
    uint8_t seenLatch = 0;
    uint8_t seenInputs = 0;
    uint8_t stale = 0xFF;
    // During a run, the pins of pins only observers that record follow (Machine::logPins), and the
    // rest: a write that changes some of logPins and none of stagePins is done and noted in the pin
    // log (Cpu.pinLog) instead of running the stages.
    uint8_t logPins = 0;
    uint8_t stagePins = 0;
    // The pins whose direction a TRIS write must show the pin processing (pins; every pin while
    // the chip model is on or a bus line is on the port, whose settling reads the directions). A
    // TRIS write that changes no direction here is done at once (trisWriteUnseen).
    uint8_t directions = 0xFF;
};

// A program's port write the pin log holds: the cycles of the run before the instruction, and
// both ports' latches and input bits after the write (what else a watcher sees of the pins, the
// directions, changes only where the pins are processed).
struct PinLogEntry {
    uint64_t cycle;
    std::array<uint8_t, 2> latch;
    std::array<uint8_t, 2> inputs;
};

// A pin watcher's answer to the edges of one pin it follows, published while it can tell at once
// what its stage would do at them and no other watcher is on (the LCD module answering the reads
// of its busy flag): the port writes of both fast tiers take such an edge without the stages
// (takeAnsweredEdge), and the watcher takes in what was answered (high, answered, rose) whenever it
// looks again. check and expect are indexed by high, the pin's level before the edge (0 the rise,
// 1 the fall): an edge is answered where the pins of check on the edge's port are seen at expect,
// and not where the drive starts an RB change. Each pattern holds the pin itself at its level after
// the edge: a write that leaves it as it was matches none. keep, bits and driven are indexed by the kind of
// edge: 0 a rise before riseBefore (a runCycles value), 1 the fall, 2 a rise from riseBefore on, 3
// a plain rise (another rise whose pins of plainCheck are at plainExpect), after which the answer
// is withdrawn, its fall being the stages'; at the edge each port's input bits and
// driven-from-outside bits keep keep and take bits and driven. high is 2 after a plain rise, and
// rose 1 + the kind of the last other rise answered. Anything that changes a pin's level clears
// published.
struct EdgeAnswer {
    uint8_t published = 0;
    uint8_t port = 0;
    uint8_t high = 0;
    uint8_t answered = 0;
    uint8_t rose = 0;
    // By high; after a plain rise (2) nothing matches.
    uint8_t check[3] = {0, 0, 0};
    uint8_t expect[3] = {0, 0, 1};
    uint8_t plainCheck = 0, plainExpect = 0;
    uint8_t keep[4][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}};  // [kind][port]
    uint8_t bits[4][2] = {};
    uint8_t driven[4][2] = {};
    uint64_t riseBefore = 0;
};

// Why the pins are processed. Start-bit detection follows the transmit line through the
// program's writes and every other change, but not through a reset or a configuration change;
// the port pin display is not drawn from inside those, unless the ports window shows it.
enum class PinChangeCause : uint8_t { ProgramPortWrite, Reset, ConfigChange, Other };

// The watchers a pin change of this cause can reach.
constexpr uint32_t pinWatchersFor(PinChangeCause cause) {
    switch (cause) {
    case PinChangeCause::ProgramPortWrite: return ~pinWatch::BusLines;
    case PinChangeCause::Other: return ~0u;
    default: return ~(pinWatch::SoftUartStart | pinWatch::PortDisplay);
    }
}

}  // namespace kestrel
