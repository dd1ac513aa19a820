// The simulated PIC16F84A: the one record of processor state, and the operations other folders
// call on it.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/code_buffer.h"
#include "cpu/device_masks.h"

namespace kestrel {

struct Machine;

// Register addresses (canonical where the register is mirrored).
namespace reg {
constexpr uint8_t INDF = 0x00, TMR0 = 0x01, PCL = 0x02, STATUS = 0x03, FSR = 0x04, PORTA = 0x05,
                  PORTB = 0x06, EEDATA = 0x08, EEADR = 0x09, PCLATH = 0x0A, INTCON = 0x0B,
                  OPTION = 0x81, TRISA = 0x85, TRISB = 0x86, EECON1 = 0x88, EECON2 = 0x89;
}

// STATUS bits.
namespace status {
constexpr uint8_t C = 0x01, DC = 0x02, Z = 0x04, PD = 0x08, TO = 0x10, RP0 = 0x20, RP1 = 0x40, IRP = 0x80;
}

// OPTION bits.
namespace option {
constexpr uint8_t PS = 0x07, PSA = 0x08, T0SE = 0x10, T0CS = 0x20, INTEDG = 0x40, RBPU = 0x80;
}

// INTCON bits.
namespace intcon {
constexpr uint8_t RBIF = 0x01, INTF = 0x02, T0IF = 0x04, RBIE = 0x08, INTE = 0x10, T0IE = 0x20, EEIE = 0x40,
                  GIE = 0x80;
}

// EECON1 bits.
namespace eecon1 {
constexpr uint8_t RD = 0x01, WR = 0x02, WREN = 0x04, WRERR = 0x08, EEIF = 0x10;
}

constexpr int programWords = 1024;
constexpr int eepromBytes = 64;
constexpr int stackSlots = 8;

// 1 << n for n = 0 ... 7: bit masks of the bit instructions and pins, and the prescaler ratios.
constexpr std::array<uint16_t, 8> bitTable = {1, 2, 4, 8, 16, 32, 64, 128};

// Register address (0x00-0xFF, RP0 in bit 7) to the canonical address of its byte in Cpu.regs:
// the identity for bank 0 and for OPTION, TRISA, TRISB, EECON1 and EECON2; every other bank 1
// address reaches the bank 0 register 0x80 below it.
constexpr std::array<uint8_t, 256> registerMap = [] {
    std::array<uint8_t, 256> map{};
    for (int a = 0; a < 256; ++a) {
        bool ownBank1 = a == reg::OPTION || a == reg::TRISA || a == reg::TRISB || a == reg::EECON1 ||
                        a == reg::EECON2;
        map[a] = static_cast<uint8_t>(a < 0x80 || ownBank1 ? a : a - 0x80);
    }
    return map;
}();

// Whether a register address reaches a location of the chip. 0x07, 0x87 and 0x50-0x7F, 0xD0-0xFF
// are unimplemented: they read 0 and ignore writes.
constexpr bool registerImplemented(uint8_t address) {
    uint8_t t = registerMap[address];
    return t != 0x07 && (t < 0x50 || t >= 0x80);
}

// A pin: port 0 = A, 1 = B; bit 0-7 (port A bit 7 is the MCLR pin).
struct PinRef {
    uint8_t port = 0;
    uint8_t bit = 0;
};

// What a pin event does to the pin's level; Keep leaves the level as the caller stored it.
enum class PinAction : int8_t { Keep = -1, SetLow = 0, SetHigh = 1, Toggle = 2, Raise = 3, Lower = 4 };

// Implemented pins per port: RA0-RA4 and bit 7 for MCLR; all of port B.
constexpr std::array<uint8_t, 2> implementedPins = {0x9F, 0xFF};

// The interpreter's decoded program, one entry per address (cpu/interpreter.h).
struct BlockEntry {
    uint8_t handler = 0;
    uint8_t operand = 0;  // canonical register for plain operands, else the 7-bit file address
    uint8_t value = 0;    // literal, or the bit mask of a bit instruction
    uint8_t length = 1;   // instructions from here to the end of the straight block
    uint16_t cycles = 0;  // their cycles, skips counted taken; more than any budget where the engine runs
    uint16_t target = 0;  // CALL and GOTO: the eleven address bits

    bool operator==(const BlockEntry&) const = default;
};

// The register breakpoints in force as the fast tiers test them, for one plain register (a general
// purpose register or FSR) in either bank: a read of value v may stop the run where
// (v & readMask) == readValue, a write of v where (v & writeMask) == writeValue. Mask 0 with value 1
// never matches (nothing watches that access); mask 0 with value 0 always does (a breakpoint
// without a value test, or more than one value test on the register).
struct RegValueTest {
    uint8_t readMask = 0, readValue = 1, writeMask = 0, writeValue = 1;
    static constexpr bool never(uint8_t mask, uint8_t value) { return (value & ~mask) != 0; }
    static constexpr bool always(uint8_t mask, uint8_t value) { return mask == 0 && value == 0; }
    bool operator==(const RegValueTest&) const = default;
};

// What the run engine keeps beside the chip to run it fast: the decoded program, the
// interpreter's blocks, the maps a run builds from its breakpoints and the translated blocks.
// All of it is derived from program memory and the breakpoints in force, and made again when
// they change; nothing in it is the chip's state.
struct EngineCache {
    // The decoded program: per address the word (bits 13-0) and its dispatch index (bits 23-16).
    // A run decodes the program anew when it differs from decodedFrom, the words decoded last;
    // program memory changes only between runs.
    std::array<uint32_t, programWords> decoded{};
    std::array<uint16_t, programWords> decodedFrom{};
    std::array<BlockEntry, programWords> blocks{};

    // Built when a run starts: one bit per program address that an address breakpoint in force
    // holds, and per register address the accesses (1 read, 2 write) a register breakpoint in
    // force watches (filled by the run control, which keeps the list). With breakpoints in force
    // the interpreter runs on runBlocks, the blocks ended before every instruction a breakpoint
    // could stop, which it leaves to the engine.
    std::array<uint64_t, programWords / 64> breakMap{};
    std::array<uint8_t, 256> regWatch{};
    // By canonical address, the tests of the plain registers that register breakpoints watch
    // (filled with regWatch). The run's blocks test those inline and leave to the engine only where
    // a test matches.
    std::array<RegValueTest, 256> regTests{};
    std::array<BlockEntry, programWords> runBlocks{};
    bool blocksForRun = false;
    const BlockEntry* activeBlocks() const { return blocksForRun ? runBlocks.data() : blocks.data(); }
    // The active blocks cut into single instructions, for the interpreter's last cycles of a
    // window that ends at a TMR0 wrap: made by the interpreter when it first needs them after the
    // active blocks changed (singlesCurrent is cleared when a run starts on other blocks).
    std::array<BlockEntry, programWords> singleBlocks{};
    bool singlesCurrent = false;
    uint64_t singlesMade = 0;  // the decoding of blocks they were made from (0: none)
    bool singlesForRun = false;

    // The host code of the blocks as decoded and its piece per address; and for runs with
    // breakpoints in force the same of the run's blocks. The run blocks and translations of the
    // last few sets of breakpoints are kept, so that run commands that move between breakpoints
    // (a go to the next address and back) find theirs made.
    bool translationCurrent = false;  // translation belongs to the blocks as decoded
    // The profile's flow counts the pieces of translation add to, or null for pieces that count
    // nothing (translateBlocks).
    int64_t* translationCounts = nullptr;
    bool translationChipModel = false;  // the Cpu.chipModel its port accesses were made for
    CodeBuffer translation;
    std::array<const void*, programWords> translatedCode{};
    uint64_t blocksMade = 0;  // counts the decodings of blocks
    struct RunTranslation {
        bool current = false;     // from holds the run blocks of the breakpoints below
        bool translated = false;  // code and pieces belong to from
        int64_t* counts = nullptr;  // the flow counts its pieces add to, if any
        bool chipModel = false;     // the Cpu.chipModel its port accesses were made for
        uint64_t lastUsed = 0;    // the run it was last used by, in runTranslationUses
        // What from was made of: the decoding of blocks, the address and register breakpoints.
        uint64_t blocksMade = 0;
        std::array<uint64_t, programWords / 64> breakMap{};
        std::array<uint8_t, 256> regWatch{};
        std::array<RegValueTest, 256> regTests{};
        CodeBuffer code;
        std::array<const void*, programWords> pieces{};
        std::array<BlockEntry, programWords> from{};
    };
    static constexpr int runTranslationSlots = 4;
    std::array<RunTranslation, runTranslationSlots> runTranslations{};
    int runSlot = 0;  // the slot of the run in progress
    uint64_t runTranslationUses = 0;
    const std::array<const void*, programWords>& runCode() const { return runTranslations[runSlot].pieces; }
    const CodeBuffer& activeTranslation() const {
        return blocksForRun ? runTranslations[runSlot].code : translation;
    }
    // The run's pieces by address, or null while there is no translation to run.
    const void* const* activeCode() const {
        if (activeTranslation().code() == nullptr) return nullptr;
        return blocksForRun ? runCode().data() : translatedCode.data();
    }
};

struct Cpu {
    std::array<uint8_t, 256> regs{};  // register file image by canonical address
    uint8_t w = 0;
    // 13 bits used; during execution already past the executing instruction. Held in 32 bits (as
    // insnCycles) because the engine updates it in every instruction, and wider fields stay fast.
    uint32_t pc = 0;
    std::array<uint16_t, programWords> program{};
    std::array<uint8_t, eepromBytes> eeprom{};
    uint16_t configWord = 0x3FFF;  // of its bits the model uses only bit 2 (WDTE)
    std::array<uint16_t, stackSlots> stack{};
    uint16_t stackIndex = 0;  // slot the next push writes, 0-7
    uint16_t stackDepth = 0;  // pushes minus pops; wraps at 16 bits
    uint16_t stackMax = 0;
    uint16_t opcode = 0;
    uint32_t insnCycles = 1;  // cycles of the executing instruction, also of each pass while asleep
    bool sleeping = false;
    bool resetRequest = false;  // the MCLR pin went low; the run engine resets at the end of the cycle
    // The watchdog counts up; the step from 0xFFFFFFFF to 0 is the time-out. The preload is the
    // complement of the increments of one period less one (18 ms of cycles, at most 65536 while
    // the chip model is off): 0xFFFF0000 at the start-up clock of 20 MHz.
    uint32_t wdtCounter = 0xFFFF0000;
    uint32_t wdtPreload = 0xFFFF0000;
    bool wdtEnabled = true;
    uint16_t prescalerCount = 0;
    uint16_t prescalerRatio = 2;  // as OPTION sets it; 1:2 to TMR0 for the image 0 before any reset
    uint16_t tmr0Inhibit = 0;  // TMR0 holds while non-zero
    bool irqPending = false;
    bool irqTaken = false;
    uint16_t eeUnlock1 = 0;
    uint16_t eeUnlock2 = 0;
    uint16_t eeWriteTimer = 0;  // cycles left of a data EEPROM write; 0 when none is in progress
    uint8_t rbChangeRef = 0;
    uint8_t rb0Previous = 0;
    uint8_t ra4Previous = 0;

    // Run engine bookkeeping, the quiet window: up to runCycles = quietEnd the per-cycle steps
    // would only count (no device is active, no countdown ends, no counter reaches its limit, no
    // interrupt can be entered), so the engine counts such cycles at once. The prescaler, TMR0, the
    // watchdog counter and the EEPROM write timer then stand at runCycles = quietStart until
    // settleQuietCycles brings them up to date; every behaviour that reads or changes what the
    // per-cycle steps look at settles first or ends the window. Open only while Cpu::run runs.
    uint64_t quietStart = 0;
    uint64_t quietEnd = 0;
    bool quietOpen = false;
    // The window ends because TMR0 wraps in the cycle after quietEnd, and the four cycles from
    // there would change nothing else: the interpreter may run on into them (takeTimerWrap).
    bool quietWrapEnd = false;
    // Each fetch sets the PCL image to the low byte of the incremented PC; jumps, returns, skips
    // and interrupt entry leave it to the next fetch. The run engine does not store it at each
    // fetch: while pclImageHeld is false the image is the low byte of the last fetch's address
    // plus one (instruction reads of PCL take the low byte of pc), and the engine stores it
    // before run events and at the end of the run. Whatever stores the image during a run (a PCL
    // write, RETFIE, a reset, an abandoned instruction) sets pclImageHeld; all of them send the
    // engine through the fetch outside the quiet window, which clears it.
    bool pclImageHeld = true;
    void storePclImage(uint32_t fetchedNext) {
        if (!pclImageHeld) regs[reg::PCL] = static_cast<uint8_t>(fetchedNext);
    }

    // Translated blocks (cpu/translator.h): on unless the start-up option turns them off.
    bool translate = true;

    // For tests: the window never opens, so every cycle runs the per-cycle steps one by one.
    bool quietWindowOff = false;

    // Whatever sets a stop reason during an instruction ends the quiet window at the end of that
    // instruction (the cycles it counted are settled then), so that the engine looks at the
    // reason after it. settleAndEndQuietWindow (cycle_steps.h) ends it at once instead.
    void endQuietWindowAfterInstruction() {
        quietEnd = 0;
        quietWrapEnd = false;
    }

    // STATUS bit RP0 as the offset of the selected bank (0 or 0x80), for the engine's operand
    // addresses: kept with every STATUS write of the processor model and taken from STATUS when a
    // run starts, so an operand address does not wait for the previous instruction's flags.
    uint32_t bankOffset = 0;
    void takeBankFromStatus() { bankOffset = (regs[reg::STATUS] & status::RP0) << 2; }

    // Pins: the external level of each pin (port A = 0, B = 1; 0 low ... 0xFFFF high) and the
    // digital input bits the chip's input buffers see, with hysteresis at 0x3333 / 0xCCCC.
    std::array<std::array<uint16_t, 8>, 2> pinLevel{};
    std::array<uint8_t, 2> pinInputs{};

    // Run-time check switches.
    bool stackCheck = true;
    bool watchdogCheck = true;
    bool readUsesTris = true;

    // The chip model switch: where real firmware depends on the chip's electrical behaviour (weak
    // pull-ups, output pins seen by their own input buffers, PORTA bits 7-5, STATUS after a
    // watchdog reset, EEIF), the chip behaves as its datasheet describes. Off by default.
    bool chipModel = false;
    // The pins something outside the chip drives (a stimulus, setports, a hot key, a device), kept
    // whatever the switch says; a weak pull-up leaves them to their drivers.
    std::array<uint8_t, 2> pinDriven{};
    // The pins whose input bits were held when the pins were last settled: by the chip model
    // (outputs, and port B inputs on their pull-ups) or by a bus line (Machine.busLines).
    std::array<uint8_t, 2> chipHeld{};
    // Per port, what a program's port write must show the pin watchers (Machine keeps it, see
    // updatePortWatch); here, so that translated code reaches it beside the ports.
    std::array<PortWatch, 2> portWatch{};
    // The pin log's ring (Machine.pinLogRing, null until an observer that records asks for it), its
    // entries in use and its length; the observers take the entries and empty it.
    PinLogEntry* pinLog = nullptr;
    uint32_t pinLogCount = 0;
    uint32_t pinLogSize = 0;
    // Published by the one pin watcher that is on (device_masks.h), beside the ports for the same
    // reason.
    EdgeAnswer edgeAnswer;

    // State of the generator behind the reset command's "rand" fill: seeded once per program
    // start, never by a reset, so the same fills recur after every start.
    uint32_t fillRandomState = 0x2F6B4C1Du;

    Cpu() {
        program.fill(0x3FFF);
        eeprom.fill(0xFF);
    }

    // Runs the processor until a stop reason is set. On return pc addresses the next instruction
    // and stopFlag is clear.
    void run(Machine& m);
};

// --- Register access (registers.cpp). Instruction operands go through readFileRegister and
// writeFileRegister (bank bit RP0, INDF, the per-register behaviours, register breakpoints); the
// display reads Cpu.regs at registerMap[address] directly, without side effects.
uint8_t readFileRegister(Machine& m, uint8_t f);
void writeFileRegister(Machine& m, uint8_t f, uint8_t value);
uint8_t readRegister(Machine& m, uint8_t address);
void writeRegister(Machine& m, uint8_t address, uint8_t value);
// Register access for commands: the write behaviours apply through the unchecked access path,
// which no register breakpoint sees.
void pokeRegister(Machine& m, uint8_t address, uint8_t value);
// The read and write behaviours of a canonical register, without breakpoint checks.
uint8_t readTarget(Machine& m, uint8_t target);
void writeTarget(Machine& m, uint8_t target, uint8_t value);
// The register an access to address reaches: the mirror's canonical address, and for INDF the
// register FSR selects (all eight bits of FSR).
uint8_t accessTarget(const Cpu& cpu, uint8_t address);

// Return stack: push Cpu.pc, pop into Cpu.pc (one cycle more); the stack check may stop the run.
void pushReturn(Machine& m);
void popReturn(Machine& m);

// After anything changed Cpu.configWord: the watchdog enable follows WDTE, and the pins are processed.
void configChanged(Machine& m);

// --- Timer, watchdog, sleep and resets (timer.cpp, resets.cpp; the per-cycle steps are in
// cycle_steps.h).
// Watchdog preload for a clock frequency in Hz: the counter overflows after the cycles of 18 ms,
// at most 65536 increments unless the chip model is on, with which the period is the datasheet's
// 18 ms at every frequency.
uint32_t watchdogPreload(uint32_t clockFrequency, bool chipModel = false);
// After a change of the clock frequency or of the chip model switch: the preload for them, and the
// running count moved so that the part of its period already gone is kept.
void updateWatchdogPeriod(Machine& m);
void tmr0Write(Machine& m, uint8_t value);
void optionWrite(Machine& m, uint8_t value);
// TMR0 counting on RA4 edges, after an RA4 pin event.
void ra4Clock(Machine& m);
// The same with TMR0 held (asleep or in a TMR0 write's hold) as given, for an edge of another cycle.
void ra4ClockHeld(Machine& m, bool held);
void clearWatchdog(Machine& m);  // CLRWDT
void enterSleep(Machine& m);     // SLEEP
void watchdogTimeout(Machine& m);
void commonReset(Machine& m);
// The reset command adds what lies outside the chip (the user screen, the listing addresses, the
// keyboard's pending digit) after it.
void powerOnReset(Machine& m);
void mclrReset(Machine& m);

// --- Interrupts and data EEPROM (eeprom.cpp; the interrupt step is in cycle_steps.h).
void eecon1Write(Machine& m, uint8_t value);
void eecon2Write(Machine& m, uint8_t value);

// --- Pins (pins.cpp).
// A pin's level changed (or is to change by action): input bit by hysteresis, then the pin's own
// duty (RA4 timer clock, RB0 interrupt edge, MCLR reset request).
void pinEvent(Machine& m, uint8_t port, uint8_t pin, PinAction action);
// The level a pin event leaves for action, from the level before it.
uint16_t pinActionLevel(uint16_t level, PinAction action);
// PORTA/PORTB read and write behaviours are inline in register_access.h.
// The pins are processed afterwards for cause.
void trisWrite(Machine& m, uint8_t port, uint8_t value, PinChangeCause cause);

// --- The chip model (pins.cpp).
// Switches it on or off; the pins take their new input bits at once, with the edges that follow.
void setChipModel(Machine& m, bool on);
// Something outside starts or stops driving a pin. A driver that starts calls this before it sets
// the pin's level or input bit (the input buffer keeps its bit until then); one that stops calls it
// after it has let go of the pin, and a weak pull-up may then take the pin high.
void setPinDrivenExternally(Machine& m, uint8_t port, uint8_t bit, bool driven);
// The same for the pins of mask on port at once, with one settling of the pins.
void setPinsDrivenExternally(Machine& m, uint8_t port, uint8_t mask, bool driven);
// With the switch on: the input bits of outputs that nothing outside drives follow their latches,
// undriven port B inputs follow the weak pull-ups while RBPU is clear. On a bus line an input's bit
// (with the switch on, any pin's) follows the line. A pin let go of takes its input bit from its
// level again. A changed bit is a level change: the RA4 clock and the RB0 edge act on it, and the
// RB change test sees it in the next cycle. Runs in every pin processing while the switch is on
// or a bus is attached.
void settleChipPins(Machine& m);
// The same after a reset has loaded every level: no edge, since the pins' history starts anew.
void settlePinsWithoutEdges(Machine& m);
// Port B pins on their weak pull-ups (none while the switch is off).
uint8_t pullUpPins(const Cpu& cpu);

// --- Bus lines (pins.cpp; busLevels in machine.h).
// The devices' bus lines after one attaches or detaches: the pins settle at once.
void setBusLines(Machine& m, const std::array<uint8_t, 2>& lines);
// A device on the bus pulls its line low or lets go of it: the pins settle at once, so the
// program reads the line in its next instruction.
void setBusPull(Machine& m, uint8_t port, uint8_t bit, bool low);

}  // namespace kestrel
