// An HD44780 character LCD module on pins of the chip. The module latches a transfer on every
// falling edge of E, takes a byte in one transfer on the 8-bit bus or in two (high nibble first)
// on the 4-bit bus, and answers reads (RW high) by driving its data pins' input bits while E is
// high, as the real part drives the lines. Every instruction keeps it busy for its execution time
// in instruction cycles; what arrives meanwhile is ignored and counted. The model draws nothing:
// what it shows is read with lcdCharacterAt, and a change marks boxStale for the box (lcd_box.h).
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/device_masks.h"
#include "shell/platform.h"

namespace kestrel {

struct Simulator;

struct Lcd {
    static constexpr int maxColumns = 40, maxRows = 4;
    static constexpr int ddramSize = 0x80, cgramSize = 0x40;

    // The wiring; columns 0 means no display.
    uint8_t columns = 0, rows = 0;
    bool eightBitBus = false;  // eight data pins, D0 first; else four, D4 first
    bool hasRw = false;        // without RW the module is write-only, RW tied to ground
    PinRef rs, rw, e;
    std::array<PinRef, 8> data{};

    // The module's own state.
    std::array<uint8_t, ddramSize> ddram{};
    std::array<uint8_t, cgramSize> cgram{};
    uint8_t address = 0;          // the address counter
    bool addressInCgram = false;  // the counter points into CGRAM (after a CGRAM address set)
    bool increment = true;        // entry mode I/D
    bool shiftOnWrite = false;    // entry mode S
    bool displayOn = false, cursorOn = false, blinkOn = false;
    bool eightBitMode = true;  // function set DL: the module's interface, not the wiring
    bool twoLines = false;     // function set N
    bool tallFont = false;     // function set F (5 x 10 dots)
    uint8_t displayShift = 0;  // positions the display is shifted left, within the line length
    bool secondNibble = false;  // 4-bit mode: the next transfer is the low nibble
    uint8_t firstNibble = 0;    // the high nibble already received
    uint8_t readValue = 0;      // the byte a read transfers, taken at its first nibble
    bool prevE = false;
    bool reading = false;       // E is high in a read: the module drives the data pins
    bool readingData = false;   // the read had RS high: the data at the counter, not the busy flag
    uint64_t busyUntil = 0;     // cycle count (totalCycles + runCycles) when the instruction ends
    // The start by instruction sends its 8-bit function sets without waiting for the busy flag,
    // which cannot be read yet, and the switch to 4 bits may follow the third at once: while the
    // first three 8-bit function sets in a row execute, what arrives is taken.
    uint8_t functionSetsInRow = 0;
    bool busyTakesWrites = false;
    uint32_t ignoredWrites = 0; // instructions and data written while busy
    // The first of them: its cycle count, the PC of the instruction that wrote it, and how long
    // before the end of the busy time it came (microseconds, rounded up).
    uint64_t firstIgnoredCycle = 0;
    uint16_t firstIgnoredPc = 0;
    uint32_t firstIgnoredEarly = 0;

    bool inRun = false;  // runCycles counts the present run's cycles on top of totalCycles

    // Kept by the box on the user screen (lcd_box.h).
    std::array<Cell, maxRows * maxColumns> shown{};  // what the box's inside shows now
    bool boxStale = false;  // an instruction or data transfer ran since the box was last brought up to date
    static constexpr uint8_t noBox = 0xFF;
    uint8_t boxTop = noBox;  // user screen row of the box's top frame line; noBox while none is drawn

    bool configured() const { return columns != 0; }
    // The data pins in bus order: D4-D7 of a 4-bit bus, D0-D7 of an 8-bit one.
    int dataPinCount() const { return eightBitBus ? 8 : 4; }
};

// After any change of the configuration: the module watches the pins while it is attached.
void updateLcdMasks(Simulator& sim);
// Pin-change stage: the edges of E, the transfers they latch and the reads they answer.
void lcdWatch(Simulator& sim, PinChangeCause cause);
// The module as it is at power-on (the reset command powers the board up again).
void lcdPowerOn(Simulator& sim);
// Around every run: the busy time is counted in the run's cycles.
void lcdRunStarts(Simulator& sim);
void lcdRunEnds(Simulator& sim);
// The edges of E the engine answered for the module (Cpu.edgeAnswer) taken into lcd, for a copy
// of the module's state in the middle of a run.
void lcdTakeAnswers(Lcd& lcd, EdgeAnswer& answer);
// A read in progress ends: the module lets go of the data lines.
void lcdReleaseBus(Simulator& sim);
// The character the glass shows at a row and column (0x20 where nothing is shown), as a module
// character code.
uint8_t lcdCharacterAt(const Lcd& lcd, int row, int column);
// Whether the glass shows the cursor (or its blink) at a row and column.
bool lcdCursorShownAt(const Lcd& lcd, int row, int column);

}  // namespace kestrel
