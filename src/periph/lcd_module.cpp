// The HD44780 module: its bus, its instruction set and busy time, and the display it holds. It
// draws nothing: a transfer that changes what the glass shows marks the box stale for its view.
#include "periph/lcd.h"

#include "cpu/device_pins.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Execution times at the module's usual 270 kHz oscillator.
constexpr uint64_t shortNanoseconds = 37000;     // every instruction and data transfer
constexpr uint64_t longNanoseconds = 1520000;    // clear display and return home
constexpr uint8_t blankCode = 0x20;

// A pin as the module sees the line: the chip's latch while the pin is an output, else the level
// from outside (the module's own drive included).
bool lineHigh(const Cpu& cpu, const PinRef& pin) { return pinSeenHigh(cpu, pin); }

// The module line a data pin is: bit 4 + i on a 4-bit bus.
int dataLine(const Lcd& lcd, int i) { return lcd.eightBitBus ? i : i + 4; }

// What the module reads from D7-D0; lines not wired read low.
uint8_t readBus(const Simulator& sim) {
    const Lcd& lcd = sim.lcd;
    uint8_t bus = 0;
    for (int i = 0; i < lcd.dataPinCount(); ++i)
        if (lineHigh(sim.cpu, lcd.data[i])) bus = static_cast<uint8_t>(bus | 1u << dataLine(lcd, i));
    return bus;
}

// The module drives the lines given in driven (module line bits) with value; the others follow
// their level from outside again. The chip hears of a new drive before the bits change and of a
// release after they did.
void driveBus(Simulator& sim, uint8_t value, uint8_t driven) {
    const Lcd& lcd = sim.lcd;
    const Cpu& cpu = sim.cpu;
    // The data pins by port, port A in bits 7-0 and port B in bits 15-8: those the module drives
    // now and those it lets go, the pins and their new input bits.
    uint32_t drives = 0, releases = 0, mask = 0, bits = 0;
    for (int i = 0; i < lcd.dataPinCount(); ++i) {
        const PinRef& pin = lcd.data[i];
        const uint32_t bit = uint32_t{pinMask(pin)} << (8 * (pin.port & 1));
        const uint32_t lineBit = 1u << dataLine(lcd, i);
        const bool drivenLine = (driven & lineBit) != 0;
        (drivenLine ? drives : releases) |= bit;
        mask |= bit;
        if (drivenLine ? (value & lineBit) != 0 : outsideLevelHigh(cpu, pin)) bits |= bit;
    }
    for (uint8_t port = 0; port < 2; ++port)
        setPinsDrivenExternally(sim, port, static_cast<uint8_t>(drives >> (8 * port)), true);
    for (uint8_t port = 0; port < 2; ++port)
        setInputBits(sim, port, static_cast<uint8_t>(mask >> (8 * port)), static_cast<uint8_t>(bits >> (8 * port)));
    for (uint8_t port = 0; port < 2; ++port)
        setPinsDrivenExternally(sim, port, static_cast<uint8_t>(releases >> (8 * port)), false);
}

uint64_t nowCycles(const Simulator& sim) { return sim.run.totalCycles + (sim.lcd.inRun ? sim.run.runCycles : 0); }

uint64_t cyclesOf(const Simulator& sim, uint64_t nanoseconds) {
    const uint64_t perCycle = 4000000000ULL;  // nanoseconds x Hz in one instruction cycle
    return (nanoseconds * sim.clockFrequency + perCycle - 1) / perCycle;
}

void becomeBusy(Simulator& sim, uint64_t nanoseconds) {
    sim.lcd.busyUntil = nowCycles(sim) + cyclesOf(sim, nanoseconds);
    sim.lcd.busyTakesWrites = false;
}

int lineLength(const Lcd& lcd) { return lcd.twoLines ? 40 : 80; }

// The address counter moves through DDRAM line by line: two lines are 0x00-0x27 and 0x40-0x67,
// one line is 0x00-0x4F; CGRAM has 64 bytes.
uint8_t movedAddress(const Lcd& lcd, bool up) {
    const uint8_t a = lcd.address;
    if (lcd.addressInCgram) return static_cast<uint8_t>((up ? a + 1 : a - 1) & 0x3F);
    if (lcd.twoLines) {
        if (up) return a == 0x27 ? 0x40 : a >= 0x67 ? 0x00 : static_cast<uint8_t>(a + 1);
        return a == 0x40 ? 0x27 : a == 0x00 ? 0x67 : static_cast<uint8_t>(a - 1);
    }
    if (up) return a >= 0x4F ? 0x00 : static_cast<uint8_t>(a + 1);
    return a == 0x00 ? 0x4F : static_cast<uint8_t>(a - 1);
}

void shiftDisplay(Lcd& lcd, bool right) {
    const int length = lineLength(lcd);
    // Shifting the display right moves the text right: the window onto DDRAM moves left.
    lcd.displayShift = static_cast<uint8_t>((lcd.displayShift + (right ? length - 1 : 1)) % length);
}

// Where the glass row shows its DDRAM line: the line (0 or 1) and the first position in it. A
// 20 x 4 glass shows each line in two rows of 20.
void rowPlace(const Lcd& lcd, int row, int& line, int& offset) {
    line = row & 1;
    offset = lcd.rows == 4 && row >= 2 ? 20 : 0;
    if (lcd.rows == 1) line = 0;
}

// The DDRAM address shown at a glass position, or -1 where nothing is shown.
int shownAddress(const Lcd& lcd, int row, int column) {
    int line, offset;
    rowPlace(lcd, row, line, offset);
    const int length = lineLength(lcd);
    const int position = (offset + column + lcd.displayShift) % length;
    if (lcd.twoLines) return (line ? 0x40 : 0x00) + position;
    return line ? -1 : position;  // one line: the glass's second line stays dark
}

void clearDisplay(Lcd& lcd) {
    lcd.ddram.fill(blankCode);
    lcd.address = 0;
    lcd.addressInCgram = false;
    lcd.increment = true;
    lcd.displayShift = 0;
}

void instruction(Simulator& sim, uint8_t code) {
    Lcd& lcd = sim.lcd;
    uint64_t time = shortNanoseconds;
    if (code & 0x80) {
        lcd.address = code & 0x7F;
        lcd.addressInCgram = false;
    } else if (code & 0x40) {
        lcd.address = code & 0x3F;
        lcd.addressInCgram = true;
    } else if (code & 0x20) {
        lcd.eightBitMode = code & 0x10;
        lcd.twoLines = code & 0x08;
        lcd.tallFont = code & 0x04;
        lcd.displayShift = static_cast<uint8_t>(lcd.displayShift % lineLength(lcd));
        if (lcd.eightBitMode) lcd.secondNibble = false;
    } else if (code & 0x10) {
        const bool right = code & 0x04;
        if (code & 0x08) {
            shiftDisplay(lcd, right);
        } else {
            lcd.address = movedAddress(lcd, right);
        }
    } else if (code & 0x08) {
        lcd.displayOn = code & 0x04;
        lcd.cursorOn = code & 0x02;
        lcd.blinkOn = code & 0x01;
    } else if (code & 0x04) {
        lcd.increment = code & 0x02;
        lcd.shiftOnWrite = code & 0x01;
    } else if (code & 0x02) {
        lcd.address = 0;
        lcd.addressInCgram = false;
        lcd.displayShift = 0;
        time = longNanoseconds;
    } else if (code & 0x01) {
        clearDisplay(lcd);
        time = longNanoseconds;
    }
    becomeBusy(sim, time);
    // 001 1xxxx: a function set with the 8-bit interface.
    const bool eightBitSet = (code & 0xF0) == 0x30;
    lcd.functionSetsInRow = eightBitSet ? static_cast<uint8_t>(lcd.functionSetsInRow + 1) : 0;
    lcd.busyTakesWrites = eightBitSet && lcd.functionSetsInRow <= 3;
}

void writeData(Simulator& sim, uint8_t value) {
    Lcd& lcd = sim.lcd;
    if (lcd.addressInCgram) {
        lcd.cgram[lcd.address & 0x3F] = value;
    } else {
        lcd.ddram[lcd.address & 0x7F] = value;
        // With entry shift the text stays where the cursor is: the display moves against it.
        if (lcd.shiftOnWrite) shiftDisplay(lcd, !lcd.increment);
    }
    lcd.address = movedAddress(lcd, lcd.increment);
    lcd.functionSetsInRow = 0;
    becomeBusy(sim, shortNanoseconds);
}

// A write while busy: counted, and the first one kept for the warning.
void ignoreWrite(Simulator& sim, uint64_t now) {
    Lcd& lcd = sim.lcd;
    if (lcd.ignoredWrites++ != 0) return;
    lcd.firstIgnoredCycle = now;
    // During a run the PC is already past the instruction that wrote the port.
    lcd.firstIgnoredPc = static_cast<uint16_t>((lcd.inRun ? sim.cpu.pc - 1 : sim.cpu.pc) & (programWords - 1));
    // A cycle is four clock periods: 4 000 000 / clockFrequency microseconds.
    const uint64_t early = (lcd.busyUntil - now) * 4000000;
    lcd.firstIgnoredEarly = static_cast<uint32_t>((early + sim.clockFrequency - 1) / sim.clockFrequency);
}

void transferByte(Simulator& sim, bool rs, uint8_t value) {
    Lcd& lcd = sim.lcd;
    const uint64_t now = nowCycles(sim);
    if (now < lcd.busyUntil && !lcd.busyTakesWrites) {
        ignoreWrite(sim, now);
        return;
    }
    if (rs)
        writeData(sim, value);
    else
        instruction(sim, value);
    lcd.boxStale = true;
}

// The falling edge of E in a write. In 4-bit mode only D7-D4 count, the high nibble first.
void latchWrite(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    const bool rs = lineHigh(sim.cpu, lcd.rs);
    const uint8_t bus = readBus(sim);
    if (lcd.eightBitMode) {
        transferByte(sim, rs, bus);
    } else if (!lcd.secondNibble) {
        lcd.firstNibble = bus & 0xF0;
        lcd.secondNibble = true;
    } else {
        lcd.secondNibble = false;
        transferByte(sim, rs, static_cast<uint8_t>(lcd.firstNibble | bus >> 4));
    }
}

// The rising edge of E in a read: the busy flag with the address counter, or the data at the
// counter; in 4-bit mode its high nibble now and its low nibble in the next transfer.
void startRead(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    lcd.reading = true;
    const bool rs = lineHigh(sim.cpu, lcd.rs);
    lcd.readingData = rs;
    if (lcd.eightBitMode || !lcd.secondNibble) {
        if (rs)
            lcd.readValue = lcd.addressInCgram ? lcd.cgram[lcd.address & 0x3F] : lcd.ddram[lcd.address & 0x7F];
        else
            lcd.readValue = static_cast<uint8_t>((nowCycles(sim) < lcd.busyUntil ? 0x80 : 0) | (lcd.address & 0x7F));
    }
    if (lcd.eightBitMode)
        driveBus(sim, lcd.readValue, 0xFF);
    else
        driveBus(sim, static_cast<uint8_t>(lcd.secondNibble ? lcd.readValue << 4 : lcd.readValue), 0xF0);
}

// The falling edge of E that ends a read: the lines are released; a whole data read moves the
// counter.
void endRead(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    lcd.reading = false;
    driveBus(sim, 0, 0);
    if (!lcd.eightBitMode) {
        lcd.secondNibble = !lcd.secondNibble;
        if (lcd.secondNibble) return;
    }
    if (lcd.readingData) {
        lcd.address = movedAddress(lcd, lcd.increment);
        becomeBusy(sim, shortNanoseconds);
        lcd.boxStale = true;  // the cursor moved
    }
}

// The edges the engine answered since the module last looked (Cpu.edgeAnswer): the reads of
// the busy flag they were, as startRead and endRead would have left the module.
void takeAnswers(Lcd& lcd, EdgeAnswer& a) {
    if (!lcd.configured() || !a.answered) return;
    lcd.prevE = a.high != 0;
    lcd.reading = a.high == 1;
    if (a.rose) {
        lcd.readingData = false;
        lcd.readValue = static_cast<uint8_t>((a.rose == 1 ? 0x80 : 0) | (lcd.address & 0x7F));
    }
    a.answered = a.rose = 0;
}

// The answered edges taken in and the answer withdrawn, where the module leaves the run or the
// state it was published for. Nothing of another device's answer is touched without a module.
void withdrawAnswer(Simulator& sim) {
    if (!sim.lcd.configured()) return;
    takeAnswers(sim.lcd, sim.cpu.edgeAnswer);
    sim.cpu.edgeAnswer.published = 0;
}

// With the module alone on the pins during a run, in the 8-bit interface and between two reads of
// the busy flag (E low) or inside one (E high): the engine may answer E's edges itself, a rise with
// RS low and RW high by driving the counter (with the busy flag before the busy time ends), a fall
// by letting the data lines go to their levels from outside, and the rise that starts a write (RW
// low), which changes nothing else. RS and RW must be on E's port and the
// data lines on one port apart from them.
void publishAnswer(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    EdgeAnswer& a = sim.cpu.edgeAnswer;
    a.published = 0;
    if (!lcd.inRun || !lcd.hasRw || !lcd.eightBitMode || sim.pinWatchers != pinWatch::Lcd || sim.cpu.chipModel)
        return;
    if (lcd.prevE != lcd.reading || (lcd.reading && lcd.readingData)) return;
    const uint8_t port = lcd.e.port & 1, drive = lcd.data[0].port & 1;
    if ((lcd.rs.port & 1) != port || (lcd.rw.port & 1) != port) return;
    uint8_t mask = 0, flag = 0, ready = 0, outside = 0;
    const uint8_t counter = static_cast<uint8_t>(lcd.address & 0x7F);
    for (int i = 0; i < lcd.dataPinCount(); ++i) {
        const PinRef& pin = lcd.data[i];
        if ((pin.port & 1) != drive) return;
        mask |= pinMask(pin);
        if ((0x80 | counter) & 1u << dataLine(lcd, i)) flag |= pinMask(pin);
        if (counter & 1u << dataLine(lcd, i)) ready |= pinMask(pin);
        if (outsideLevelHigh(sim.cpu, pin)) outside |= pinMask(pin);
    }
    const uint8_t e = pinMask(lcd.e), rs = pinMask(lcd.rs), rw = pinMask(lcd.rw);
    if (drive == port && (mask & (e | rs | rw))) return;
    a = EdgeAnswer{};
    a.port = port;
    a.high = lcd.prevE;
    a.check[0] = static_cast<uint8_t>(e | rs | rw);
    a.expect[0] = static_cast<uint8_t>(e | rw);
    a.check[1] = e;
    a.expect[1] = 0;
    a.plainCheck = static_cast<uint8_t>(e | rw);  // the start of a write
    a.plainExpect = e;
    a.keep[0][drive] = a.keep[1][drive] = a.keep[2][drive] = static_cast<uint8_t>(~mask);
    a.bits[0][drive] = flag;
    a.bits[1][drive] = outside;
    a.bits[2][drive] = ready;
    a.driven[0][drive] = a.driven[2][drive] = mask;
    a.riseBefore = lcd.busyUntil > sim.run.totalCycles ? lcd.busyUntil - sim.run.totalCycles : 0;
    a.published = 1;
}

void watchE(Simulator& sim, PinChangeCause cause) {
    Lcd& lcd = sim.lcd;
    const bool e = lineHigh(sim.cpu, lcd.e);
    if (e == lcd.prevE) return;
    lcd.prevE = e;
    if (cause == PinChangeCause::Reset || cause == PinChangeCause::ConfigChange) {
        // The chip's pins let go in a reset: no transfer, and a read in progress ends.
        if (lcd.reading) driveBus(sim, 0, 0);
        lcd.reading = false;
        return;
    }
    if (e) {
        if (lcd.hasRw && lineHigh(sim.cpu, lcd.rw)) startRead(sim);
        return;
    }
    if (lcd.reading)
        endRead(sim);
    else if (!lcd.hasRw || !lineHigh(sim.cpu, lcd.rw))
        latchWrite(sim);
}

}  // namespace

uint8_t lcdCharacterAt(const Lcd& lcd, int row, int column) {
    if (!lcd.displayOn) return blankCode;
    const int address = shownAddress(lcd, row, column);
    return address < 0 ? blankCode : lcd.ddram[address];
}

bool lcdCursorShownAt(const Lcd& lcd, int row, int column) {
    return lcd.displayOn && (lcd.cursorOn || lcd.blinkOn) && !lcd.addressInCgram &&
           shownAddress(lcd, row, column) == lcd.address;
}

// The module takes a transfer only at an edge of E: a port write that leaves E as it was shows it
// nothing.
void updateLcdMasks(Simulator& sim) {
    if (sim.lcd.configured()) sim.watchPins(pinWatch::Lcd, pinsOf({sim.lcd.e}));
    sim.setPinWatcher(pinWatch::Lcd, sim.lcd.configured());
}

void lcdWatch(Simulator& sim, PinChangeCause cause) {
    takeAnswers(sim.lcd, sim.cpu.edgeAnswer);
    watchE(sim, cause);
    publishAnswer(sim);
}

void lcdPowerOn(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    if (!lcd.configured()) return;
    withdrawAnswer(sim);
    if (lcd.reading) driveBus(sim, 0, 0);
    lcd.cgram.fill(0);
    clearDisplay(lcd);
    lcd.shiftOnWrite = false;
    lcd.displayOn = lcd.cursorOn = lcd.blinkOn = false;
    lcd.eightBitMode = true;
    lcd.twoLines = lcd.tallFont = false;
    lcd.secondNibble = false;
    lcd.firstNibble = lcd.readValue = 0;
    lcd.reading = false;
    lcd.prevE = lineHigh(sim.cpu, lcd.e);
    lcd.busyUntil = 0;
    lcd.busyTakesWrites = false;
    lcd.functionSetsInRow = 0;
    lcd.ignoredWrites = 0;
}

void lcdRunStarts(Simulator& sim) {
    sim.lcd.inRun = true;
    if (sim.lcd.configured()) publishAnswer(sim);
}

void lcdRunEnds(Simulator& sim) {
    withdrawAnswer(sim);
    sim.lcd.inRun = false;
}

void lcdTakeAnswers(Lcd& lcd, EdgeAnswer& answer) { takeAnswers(lcd, answer); }

void lcdReleaseBus(Simulator& sim) {
    Lcd& lcd = sim.lcd;
    withdrawAnswer(sim);
    if (lcd.configured() && lcd.reading) driveBus(sim, 0, 0);
    lcd.reading = false;
}

}  // namespace kestrel
