// load, name and the start-up load: the remembered name and the choice of format by content.
#include <gtest/gtest.h>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

TEST(LoadCommand, ChoosesTheFormatByContentNotByName) {
    ScratchDir dir;
    Session s;
    writeFile("hex.pic", ":020000000130cd\n:00000001ff\n");
    EXPECT_EQ(s.run("load hex.pic"), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x3001);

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
    EXPECT_EQ(s.run("load missing.hex"), "    missing.hex not found!\n");
    EXPECT_EQ(s.run("load empty"), "   read error for file empty\n");
    EXPECT_EQ(s.run("load short"), "Cannot read from file\n");
}

TEST(LoadCommand, UsesAndSetsTheRememberedName) {
    ScratchDir dir;
    Session s;
    EXPECT_EQ(s.run("load"), "    name?\n");
    writeFile("my prog.hex", ":020000000130cd\n:00000001ff\n");
    EXPECT_EQ(s.run("name my prog.hex"), "");
    EXPECT_STREQ(s.sim.fileName.data(), "my prog.hex");
    EXPECT_EQ(s.run("load"), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x3001);

    writeFile("b.hex", ":020000000230cc\n:00000001ff\n");
    EXPECT_EQ(s.run("load   b.hex"), "");
    EXPECT_STREQ(s.sim.fileName.data(), "b.hex");
    writeFile("b.hex", ":020000000330cb\n:00000001ff\n");
    EXPECT_EQ(s.run("l"), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x3003);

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
    EXPECT_NE(missing.platform.transcript().find("    none.hex not found!\n"), std::string::npos);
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
    EXPECT_EQ(h.sim.cpu.configWord, 0x3FF1);
}

}  // namespace
}  // namespace kestrel::test
