// load, name and the start-up load: the remembered name and the choice of format by content.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Drives the load command through Session::run, with files written or copied into a scratch
// directory, and compares the returned text and the simulator state with what the file held. Hex,
// COD and picfile inputs are covered, along with the remembered name, the reset that comes before
// a load and the labels a COD file brings. Tests that need a baseline build a second Session as
// the reference, and the round trips read a file back in another Session, so that a value can
// arrive through the file alone.
TEST(LoadCommand, ChoosesTheFormatByContentNotByName) {
    ScratchDir dir;
    Session s;
    // The record holds two data bytes at address 0, low byte first, so 01 30 becomes the word
    // 0x3001. The checksum brings the byte sum to zero: 02+01+30 is 33, and cd completes 100.
    writeFile("hex.pic", ":020000000130cd\n:00000001ff\n");
    EXPECT_EQ(s.run("load hex.pic"), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x3001);

    // A word the hex file lacks: finding it in the second Session shows that pic.hex was read as a
    // picfile despite its name.
    s.sim.cpu.program[1] = 0x0042;
    s.run("create pic.hex");
    Session t;
    EXPECT_EQ(t.run("load pic.hex"), "");
    EXPECT_EQ(t.sim.cpu.program[1], 0x0042);

    // Anything else of a header's length is tried as a COD file.
    writeFile("other.bin", std::string(200, 'x'));
    EXPECT_EQ(t.run("load other.bin"), "not a .COD file?\n");
    // A magic that is only almost right is no picfile either.
    std::string almost = readFile("pic.hex");
    almost[6] = 'X';
    writeFile("almost.pic", almost.substr(0, 144));
    EXPECT_EQ(t.run("load almost.pic"), "not a .COD file?\n");
}

TEST(LoadCommand, ReportsFilesItCannotUse) {
    ScratchDir dir;
    Session s;
    writeFile("empty", "");
    writeFile("short", "not a hex file");
    // Each failure has its own message: no such file, an empty file, and 14 bytes of plain text.
    EXPECT_EQ(s.run("load missing.hex"), "    missing.hex not found!\n");
    EXPECT_EQ(s.run("load empty"), "   read error for file empty\n");
    EXPECT_EQ(s.run("load short"), "Cannot read from file\n");
}

TEST(LoadCommand, UsesAndSetsTheRememberedName) {
    ScratchDir dir;
    Session s;
    EXPECT_EQ(s.run("load"), "    name?\n");
    // The blank in the name checks that the name command takes the rest of the line, not just the
    // first word.
    writeFile("my prog.hex", ":020000000130cd\n:00000001ff\n");
    EXPECT_EQ(s.run("name my prog.hex"), "");
    EXPECT_STREQ(s.sim.fileName.data(), "my prog.hex");
    EXPECT_EQ(s.run("load"), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x3001);

    writeFile("b.hex", ":020000000230cc\n:00000001ff\n");
    EXPECT_EQ(s.run("load   b.hex"), "");
    EXPECT_STREQ(s.sim.fileName.data(), "b.hex");
    // Same name, new content: the bare l must read the disk again, giving 0x3003 instead of the
    // 0x3002 loaded before.
    writeFile("b.hex", ":020000000330cb\n:00000001ff\n");
    EXPECT_EQ(s.run("l"), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x3003);

    // Neither save with a name of its own nor name without an argument may replace the remembered
    // one.
    s.run("save other.pic");
    EXPECT_STREQ(s.sim.fileName.data(), "b.hex");
    EXPECT_EQ(s.run("name"), "    name?\n");
    EXPECT_STREQ(s.sim.fileName.data(), "b.hex");
}

TEST(LoadCommand, TheFileArgumentIsLoadedAtStartUp) {
    ScratchDir dir;
    copySource("examples/blink.hex", "blink.hex");
    Session reference;
    reference.run("load blink.hex");

    Session s;
    // argv needs writable char arrays, since a string literal does not convert to char* in C++.
    char program[] = "kestrel";
    char file[] = "blink.hex";
    char* argv[] = {program, file};
    startUp(s.sim, 2, argv);
    EXPECT_EQ(s.sim.cpu.program, reference.sim.cpu.program);
    EXPECT_EQ(s.sim.cpu.configWord, reference.sim.cpu.configWord);

    Session missing;
    char none[] = "none.hex";
    char* argv2[] = {program, none};
    startUp(missing.sim, 2, argv2);
    // The start-up message goes to the platform transcript, where other output may surround it, so
    // it is searched for and not compared whole.
    EXPECT_NE(missing.platform.transcript().find("    none.hex not found!\n"), std::string::npos);
}

// Everything a power-on reset sets, as one comparable list: the processor's bookkeeping, the
// special function registers, the counters, the user screen and the listing address.
std::vector<uint64_t> resetState(const Simulator& sim) {
    const Cpu& c = sim.cpu;
    std::vector<uint64_t> v = {c.pc, c.stackIndex, c.stackDepth, c.stackMax, c.sleeping, c.resetRequest,
                               c.wdtCounter, c.wdtEnabled, c.prescalerCount, c.prescalerRatio, c.tmr0Inhibit,
                               c.irqPending, c.irqTaken, c.eeUnlock1, c.eeUnlock2, c.eeWriteTimer,
                               c.rbChangeRef, c.rb0Previous, c.ra4Previous, c.pinInputs[0], c.pinInputs[1],
                               sim.run.totalCycles, sim.run.runCycles, sim.run.stopwatchCycles,
                               sim.userScreen.cursor, sim.listing.nextUnassembleAddress};
    for (uint8_t r : {reg::PCL, reg::STATUS, reg::FSR, reg::PCLATH, reg::INTCON, reg::OPTION, reg::TRISA,
                      reg::TRISB, reg::EECON1, reg::EEDATA})
        v.push_back(c.regs[r]);
    for (const auto& port : c.pinLevel) v.insert(v.end(), port.begin(), port.end());
    // Character and attribute share one number, so a change in either shows: 'x' with 0x1E gives
    // 0x781E.
    for (const Cell& cell : sim.userScreen.cells) v.push_back(static_cast<uint64_t>(cell.ch << 8 | cell.attr));
    v.insert(v.end(), sim.traceHistory.entries.begin(), sim.traceHistory.entries.end());
    return v;
}

// State that a run and the commands leave behind, all of it away from the reset values.
void disturb(Session& s) {
    // The registers are set through the r command, and u 200 moves the listing address 21 lines
    // on, to 0x215.
    for (const char* line : {"r 3 e7", "r 4 44", "r a 3", "r b f0", "r 81 0", "r 85 0", "r 86 0", "r 88 4",
                             "r 8 12", "r ip 123", "u 200"})
        s.run(line);
    Cpu& c = s.sim.cpu;
    c.stackIndex = 5;
    c.stackDepth = c.stackMax = 5;
    c.sleeping = true;
    c.wdtCounter = 0x1234;
    c.prescalerCount = 3;
    c.tmr0Inhibit = 2;
    c.irqPending = true;
    c.eeUnlock1 = 2;
    c.eeWriteTimer = 100;
    c.pinLevel[1][3] = 0x1000;
    s.sim.run.totalCycles = s.sim.run.runCycles = s.sim.run.stopwatchCycles = 999;
    s.sim.userScreen.cells[81] = Cell{'x', 0x1E};
    s.sim.userScreen.cursor = 3 << 8 | 4;
    s.sim.traceHistory.entries[0] = 0x10;
}

TEST(LoadCommand, ResetsTheProcessorBeforeLoading) {
    ScratchDir dir;
    copySource("examples/lookup_table.hex", "t.hex");
    copySource("examples/lookup_table.cod", "t.cod");
    {
        Session p;
        p.run("load t.hex");
        p.run("create t.pic");
    }
    for (const char* file : {"t.hex", "t.cod", "t.pic"}) {
        Session reference;
        reference.run("reset");
        ASSERT_EQ(reference.run(std::string("load ") + file), "") << file;
        Session s;
        disturb(s);
        ASSERT_EQ(s.run(std::string("load ") + file), "") << file;
        EXPECT_EQ(resetState(s.sim), resetState(reference.sim)) << file;
        EXPECT_EQ(s.sim.cpu.program, reference.sim.cpu.program) << file;
        EXPECT_EQ(s.run("r 3"), "18\n") << file;
        std::string listing = s.run("u");  // from 0 again, with the label of a COD file
        EXPECT_EQ(listing.substr(0, listing.find('\n') + 1),
                  file == std::string("t.cod") ? "0000 start        1683  BSF     STATUS,5\n"
                                               : "0000              1683  BSF     03,5\n");
    }
}

// The file is looked for before the reset: a name that finds no file costs no machine state.
TEST(LoadCommand, AMissingFileChangesNothing) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    Session s;
    disturb(s);
    s.sim.cpu.program[5] = 0x0123;
    const std::vector<uint64_t> before = resetState(s.sim);
    const auto program = s.sim.cpu.program;
    EXPECT_EQ(s.run("load nothere"), "    nothere not found!\n");
    EXPECT_EQ(s.run("load fifo"), "    fifo not found! (not a regular file)\n");
    EXPECT_EQ(s.run("load ."), "    . not found! (Is a directory)\n");
    // A reason the system gives even to root.
    EXPECT_EQ(s.run("load fifo/x"), "    fifo/x not found! (Not a directory)\n");
    EXPECT_EQ(resetState(s.sim), before);
    EXPECT_EQ(s.sim.cpu.program, program);
}

// The labels of a COD file last until the next load of another format.
TEST(LoadCommand, ALoadOfAnotherFormatForgetsTheLabels) {
    ScratchDir dir;
    copySource("examples/lookup_table.hex", "t.hex");
    copySource("examples/lookup_table.cod", "t.cod");
    Session s;
    s.run("load t.cod");
    EXPECT_EQ(s.run("calc table"), "00FE\n");
    s.run("create t.pic");
    for (const char* file : {"t.hex", "t.pic"}) {
        // Loaded anew in each pass, because the pass before has already dropped the labels.
        s.run("load t.cod");
        EXPECT_EQ(s.run(std::string("load ") + file), "") << file;
        EXPECT_EQ(s.run("calc table"), "          number?\n          number?\n") << file;
        EXPECT_EQ(s.run("u fe L1"), "00fe              3400  RETLW   00\n") << file;
    }
}

// The session a user would have with an example: load it, look at it, save, resume and export.
TEST(LoadCommand, ExampleSessionRoundTrip) {
    ScratchDir dir;
    copySource("examples/lookup_table.hex", "t.hex");
    Session s;
    EXPECT_EQ(s.run("load t.hex"), "");
    s.sim.cpu.regs[0x0C] = 0x05;
    EXPECT_EQ(s.run("save s.pic"), "");
    Session r;
    EXPECT_EQ(r.run("load s.pic"), "");
    EXPECT_EQ(r.sim.cpu.regs[0x0C], 0x05);
    EXPECT_EQ(r.run("hex out.hex"), "");
    Session h;
    EXPECT_EQ(h.run("load out.hex"), "");
    EXPECT_EQ(h.sim.cpu.program, s.sim.cpu.program);
    EXPECT_EQ(h.sim.cpu.eeprom, s.sim.cpu.eeprom);
    // Differs from the erased 0x3FFF, so the value must have come through both the picfile and the
    // hex file.
    EXPECT_EQ(h.sim.cpu.configWord, 0x3FF1);
}

}  // namespace
}  // namespace kestrel::test
