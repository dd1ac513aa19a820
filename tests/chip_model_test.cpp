// The chip model switch: small programs whose results differ between the documented pin model
// (off) and the chip's datasheet behaviour (on), the pins something outside drives, and the
// chipmodel command and start-up option.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "periph/port_keys.h"
#include "periph/stimulus.h"
#include "shell/commands.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Words of the programs.
constexpr uint16_t bank1 = 0x1683, bank0 = 0x1283, nop = 0x0000;
constexpr uint16_t movlw(uint8_t k) { return static_cast<uint16_t>(0x3000 | k); }
constexpr uint16_t movwf(uint8_t f) { return static_cast<uint16_t>(0x0080 | f); }
constexpr uint16_t movfW(uint8_t f) { return static_cast<uint16_t>(0x0800 | f); }
constexpr uint16_t clrf(uint8_t f) { return static_cast<uint16_t>(0x0180 | f); }
constexpr uint16_t bcf(uint8_t f, int b) { return static_cast<uint16_t>(0x1000 | b << 7 | f); }
constexpr uint16_t bsf(uint8_t f, int b) { return static_cast<uint16_t>(0x1400 | b << 7 | f); }
constexpr uint16_t btfsc(uint8_t f, int b) { return static_cast<uint16_t>(0x1800 | b << 7 | f); }
constexpr uint16_t gotoAt(uint16_t a) { return static_cast<uint16_t>(0x2800 | a); }
constexpr uint16_t sleepWord = 0x0063;

// Port B: RB7-RB4 inputs (the keypad's columns), RB3-RB0 outputs driven low (its rows); OPTION
// from option, then PORTB read into 0x20.
std::vector<uint16_t> keypadScan(uint8_t option) {
    return {bank1, movlw(0xF0), movwf(0x06), movlw(option), movwf(0x01), bank0,
            clrf(0x06), movfW(0x06), movwf(0x20), gotoAt(9)};
}

void loadStimulusText(Chip& chip, const char* text) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::rewind(file);
    loadStimulus(chip.sim, file);
    std::fclose(file);
}

struct Case {
    const char* name;
    std::vector<uint16_t> program;
    std::function<uint8_t(Chip&)> runAndRead;  // runs the program, returns what the case looks at
    uint8_t off, on;
};

uint8_t runFor(Chip& chip, uint64_t cycles, uint8_t reg) {
    chip.run(cycles);
    return chip.reg(reg);
}

TEST(ChipModel, ProgramsDifferOnlyWhereTheDatasheetSays) {
    const Case cases[] = {
        {"keypad columns with the pull-ups on", keypadScan(0x7F), [](Chip& c) { return runFor(c, 9, 0x20); },
         0x00, 0xF0},
        {"keypad columns with the pull-ups off", keypadScan(0xFF), [](Chip& c) { return runFor(c, 9, 0x20); },
         0x00, 0x00},
        {"keypad column RB5 driven low by a stimulus", keypadScan(0x7F),
         [](Chip& c) {
             loadStimulusText(c, "cycle RB5\n0 0\n");
             return runFor(c, 9, 0x20);
         },
         0x00, 0xD0},
        // RA4 an output, TMR0 on its external clock after the reset, counting falling edges
        // without the prescaler; two NOPs let the hold after the TMR0 write pass.
        {"TMR0 counts the program's own RA4 edges",
         {bank1, bcf(0x05, 4), bank0, clrf(0x01), nop, nop, bsf(0x05, 4), bcf(0x05, 4), bsf(0x05, 4), bcf(0x05, 4),
          movfW(0x01), movwf(0x20), gotoAt(12)},
         [](Chip& c) { return runFor(c, 12, 0x20); }, 0x00, 0x02},
        {"INTF from RB0 driven high as an output (INTEDG = 1)",
         {bank1, bcf(0x06, 0), bank0, bcf(0x0B, 1), bsf(0x06, 0), gotoAt(5)},
         [](Chip& c) { return static_cast<uint8_t>(runFor(c, 5, reg::INTCON) & intcon::INTF); }, 0x00,
         intcon::INTF},
        {"INTF and RBIF when the pull-ups come on",
         {bank1, movlw(0x7F), movwf(0x01), bank0, gotoAt(4)},
         [](Chip& c) {
             c.reg(reg::INTCON) = 0;
             return static_cast<uint8_t>(runFor(c, 5, reg::INTCON) & (intcon::INTF | intcon::RBIF));
         },
         0x00, intcon::INTF | intcon::RBIF},
        // RB0 output high, then an input again with nothing on it: a falling edge, INTEDG = 0.
        {"INTF when RB0 turns from a high output to an undriven input",
         {bsf(0x06, 0), bank1, movlw(0xBF), movwf(0x01), bcf(0x06, 0), bsf(0x06, 0), bank0, gotoAt(7)},
         [](Chip& c) {
             c.reg(reg::INTCON) = 0;
             return static_cast<uint8_t>(runFor(c, 7, reg::INTCON) & intcon::INTF);
         },
         0x00, intcon::INTF},
        {"RB3 output read back with readusestris OFF",
         {bank1, bcf(0x06, 3), bank0, bsf(0x06, 3), movfW(0x06), movwf(0x20), gotoAt(6)},
         [](Chip& c) {
             c.cpu.readUsesTris = false;
             return runFor(c, 6, 0x20);
         },
         0x00, 0x08},
        // MCLR is high: a read with readusestris OFF takes it into the latch, which the next read
        // with readusestris ON gives back in bit 7.
        {"PORTA bit 7 after readusestris OFF then ON",
         {movfW(0x05), movwf(0x20), movfW(0x05), movwf(0x21), gotoAt(4)},
         [](Chip& c) {
             c.cpu.readUsesTris = false;
             c.run(2);
             c.cpu.readUsesTris = true;
             return static_cast<uint8_t>((runFor(c, 2, 0x20) & 0x80) | (c.reg(0x21) & 0x80) >> 1);
         },
         0xC0, 0x00},
        // The same read over and over, gathered into 0x21, as the fast tiers of the engine run it.
        {"PORTA bit 7 read in a loop with readusestris OFF",
         {movfW(0x05), static_cast<uint16_t>(0x04A1), gotoAt(0)},  // IORWF 0x21,F
         [](Chip& c) {
             c.cpu.readUsesTris = false;
             return static_cast<uint8_t>(runFor(c, 3000, 0x21) & 0x80);
         },
         0x80, 0x00},
        // RB7-RB4 latched high while inputs on low lines, then turned to outputs: with the chip
        // model the read leaves the latch alone and the pins drive what it holds.
        {"a PORTB read before the pins turn to outputs",
         {movlw(0xF0), movwf(0x06), movfW(0x06), movwf(0x20), bank1, clrf(0x06), bank0, gotoAt(7)},
         [](Chip& c) {
             EXPECT_EQ(runFor(c, 7, 0x20), 0x00);  // the read gives the lines, both ways
             return c.reg(reg::PORTB);
         },
         0x00, 0xF0},
        {"PORTB read in a loop", {movlw(0xF0), movwf(0x06), movfW(0x06), gotoAt(2)},
         [](Chip& c) { return runFor(c, 3000, reg::PORTB); }, 0x00, 0xF0},
        // A read-modify-write instruction writes what it read back, as on the chip.
        {"BSF PORTB,0 over latched inputs", {movlw(0xF0), movwf(0x06), bsf(0x06, 0), gotoAt(3)},
         [](Chip& c) { return runFor(c, 3, reg::PORTB); }, 0x01, 0x01},
        {"TO and PD after a watchdog reset without SLEEP", {gotoAt(0)},
         [](Chip& c) {
             EXPECT_EQ(c.run(0), StopReason::WatchdogExpired);
             return static_cast<uint8_t>(c.reg(reg::STATUS) & (status::TO | status::PD));
         },
         status::PD, status::PD},
        {"TO and PD after a watchdog reset following a wake-up from SLEEP", {sleepWord, gotoAt(1)},
         [](Chip& c) {
             EXPECT_EQ(c.run(0), StopReason::WatchdogExpired);  // the wake-up: TO = 0, PD = 0
             EXPECT_EQ(c.cpu.pc, 1u);
             EXPECT_EQ(c.run(0), StopReason::WatchdogExpired);  // the reset
             EXPECT_EQ(c.cpu.pc, 0u);
             return static_cast<uint8_t>(c.reg(reg::STATUS) & (status::TO | status::PD));
         },
         0x00, status::PD},
        {"EEIF after BSF EECON1,WREN following a finished write",
         {bank1, bsf(0x08, 2), movlw(0x55), movwf(0x09), movlw(0xAA), movwf(0x09), bsf(0x08, 1), btfsc(0x08, 1),
          gotoAt(7), bsf(0x08, 2), gotoAt(10)},
         [](Chip& c) {
             c.run(30000);
             EXPECT_EQ(c.cpu.pc, 10u);
             return static_cast<uint8_t>(c.reg(reg::EECON1) & eecon1::EEIF);
         },
         0x00, eecon1::EEIF},
    };
    for (const Case& k : cases) {
        for (bool on : {false, true}) {
            Chip chip;
            if (on) setChipModel(chip.sim, true);
            for (size_t i = 0; i < k.program.size(); ++i) chip.cpu.program[i] = k.program[i];
            EXPECT_EQ(k.runAndRead(chip), on ? k.on : k.off) << k.name << (on ? " (on)" : " (off)");
        }
    }
}

// The pull-ups and the pins something outside drives, through the commands.
struct Powered : Session {
    Powered() { resetInternal(sim); }
    // Port B all inputs, pull-ups on, PORTB read into W, which is returned.
    uint8_t readPortB() {
        const uint16_t words[] = {bank1, movlw(0xFF), movwf(0x06), movlw(0x7F), movwf(0x01), bank0, movfW(0x06)};
        for (uint16_t a = 0; a < 7; ++a) sim.cpu.program[a] = words[a];
        sim.cpu.pc = 0;
        sim.run.cycleLimit = 7;
        sim.cpu.run(sim);
        return sim.cpu.w;
    }
};

TEST(ChipModel, DrivenPinsKeepTheirLevelsAndAResetLetsThemGo) {
    Powered s;
    s.run("chipmodel on");
    EXPECT_EQ(s.readPortB(), 0xFF);
    s.run("setports b=0f");  // setports drives all of port B
    EXPECT_EQ(s.readPortB(), 0x0F);
    s.run("ports b4=8000");  // a reset level other than the default: driven after a reset
    s.run("reset");
    EXPECT_EQ(s.readPortB(), 0xEF);
    s.run("keys f1=!b7");
    PlatformEvent press{};
    press.kind = PlatformEvent::Kind::Key;
    press.scanCode = 0x3B;  // F1 pressed
    deviceKeyEvent(s.sim, press);
    EXPECT_EQ(s.readPortB(), 0x6F);
    s.run("chipmodel off");  // every pin on its own level again: all of them low
    EXPECT_EQ(s.readPortB(), 0x00);
}

TEST(ChipModel, StimulusOffLetsItsPinsGo) {
    Chip chip;
    setChipModel(chip.sim, true);
    loadStimulusText(chip, "cycle RB6\n0 0\n");
    chip.load(0, {bank1, movlw(0x7F), movwf(0x01), bank0, movfW(0x06), gotoAt(5)});
    chip.run(5);
    EXPECT_EQ(chip.cpu.w, 0xBF);
    chip.sim.line.set("off");
    cmdStimulus(chip.sim, 0);
    EXPECT_EQ(chip.cpu.pinInputs[1], 0xFF);  // RB6 back on its pull-up
}

// The port pin display: inputs on their pull-ups show high at the supply's level.
std::string rowCells(HeadlessPlatform& p, int row) {
    std::string s;
    for (int c = 6; c < 6 + 43; ++c) s += static_cast<char>(p.cellAt(row, c).ch);
    return s;
}

TEST(ChipModel, PullUpsShowAsHighLevelsInThePortDisplay) {
    Powered s;
    s.run("chipmodel on");
    s.run("setports B1=0");
    pokeRegister(s.sim, reg::OPTION, 0x7F);
    pokeRegister(s.sim, reg::TRISB, 0xFE);
    s.run("ports on");
    processPinChanges(s.sim, PinChangeCause::Other);
    EXPECT_EQ(rowCells(s.platform, 12), "B  I+   I+   I+   I+   I+   I+   I-   O-   ");
    EXPECT_EQ(rowCells(s.platform, 13), "   FFFF FFFF FFFF FFFF FFFF FFFF 0000      ");
}

TEST(ChipModel, CommandShowsAndSetsTheSwitch) {
    Powered s;
    EXPECT_EQ(s.run("chipmodel"), "Chip model: OFF\n");
    EXPECT_EQ(s.run("CHIPMODEL on"), "Chip model: ON\n");
    EXPECT_TRUE(s.sim.cpu.chipModel);
    EXPECT_EQ(s.run("chipmodel maybe"), "Chip model: ON\n");
    EXPECT_EQ(s.run("chipmodel off"), "Chip model: OFF\n");
    EXPECT_FALSE(s.sim.cpu.chipModel);
    EXPECT_EQ(s.run("chipmode on"), std::string(9, ' ') + "command?\n");  // only the whole name selects it
    EXPECT_EQ(s.run("chipmodels"), std::string(10, ' ') + "command?\n");
}

TEST(ChipModel, StartUpOption) {
    for (bool option : {false, true}) {
        Session s;
        std::vector<std::string> args = {"kestrel"};
        if (option) args.push_back("--chipmodel");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        startUp(s.sim, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(s.sim.cpu.chipModel, option);
        EXPECT_EQ(s.run("chipmodel"), option ? "Chip model: ON\n" : "Chip model: OFF\n");
    }
}

// The I2C EEPROM answers through SDA's input bit, also while the program still drives the line
// low: the chip model leaves the line to it, and the examples run as they do with the switch off.
TEST(ChipModel, I2cExamplesRunAsWithTheSwitchOff) {
    const std::pair<const char*, const char*> examples[] = {{"i2c_24lc16", "i2c 2416 b6 b7"},
                                                            {"i2c_24lc256", "i2c 24256 a0 a1"}};
    for (const auto& [name, setting] : examples) {
        Powered s;
        s.run("chipmodel on");
        s.run(std::string("load ") + KESTREL_SOURCE_DIR + "/examples/" + name + ".cod");
        s.run(setting);
        EXPECT_EQ(s.run("go done").substr(0, 19), "Breakpoint: Memory\n") << name;
        EXPECT_EQ(s.sim.cpu.regs[0x12], 0x01) << name;  // the bytes read back are those written
        EXPECT_EQ(s.sim.cpu.regs[0x0E], 0x00) << name;  // every byte acknowledged
    }
}

}  // namespace
}  // namespace kestrel::test
