// Program addresses typed as source positions, FILE:LINE, in every command that reads one.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Checks that a command argument typed as FILE:LINE is turned into a program address through the
// line data of the loaded COD file. The tests type commands into a session and compare the exact
// text printed, then the simulator's state where a command runs, writes or must leave things
// alone. A program with fresh state is loaded for each table case, so breakpoints cannot carry
// over.
const std::string fixture = "tests/fixtures/cod/source/";

// Copies no source text, so positions must resolve from the COD file alone. The directory is
// declared before the session and therefore outlives it.
struct Program {
    ScratchDir dir;
    Session s;
    Program() {
        for (const char* name : {"main.cod", "main.hex"}) copySource(fixture + name, name);
        EXPECT_EQ(s.run("load main.cod"), "");
    }
};

TEST(SourcePosition, AddressesByFileAndLine) {
    const struct {
        const char* command;
        const char* out;
    } cases[] = {
        {"b main.asm:22", "Sticky breakpoints ON\n0004          \n"},
        {"b SUB.INC:6 main.asm:19,main.asm:22", "Sticky breakpoints ON\n000c          0001 -> 0004  \n"},
        {"b main.asm:12", "Sticky breakpoints ON\n0002          \n"},  // a macro's line: its first use
        {"b main.asm:25", "main.asm:25 has no code; using main.asm:27\nSticky breakpoints ON\n0009          \n"},
        {"b main.asm:0", "main.asm:0 has no code; using main.asm:12\nSticky breakpoints ON\n0002          \n"},
        {"u main.asm:18 L2", "0000 start        3003  MOVLW   03\n0001              008c  MOVWF   count\n"},
        {"u sub.inc:1 sub.inc:4",
         "sub.inc:1 has no code; using sub.inc:3\n"
         "000a sub_add_to_ac080c  MOVF    count,W\n"
         "000b              078d  ADDWF   acc,F\n"},
    };
    for (const auto& c : cases) {
        Program p;
        EXPECT_EQ(p.s.run(c.command), c.out) << c.command;
    }

    // A run to a line, and the assembler's start.
    Program p;
    const std::string run = p.s.run("g sub.inc:4");
    EXPECT_EQ(run.substr(0, 19), "Breakpoint: Memory\n");
    EXPECT_EQ(p.s.sim.cpu.pc, 0x00B);
    EXPECT_NE(p.s.transcript("a main.asm:26\nnop\n\n").find("main.asm:26 has no code; using main.asm:27\n"),
              std::string::npos);
    EXPECT_EQ(p.s.sim.cpu.program[0x009], 0x0000);
    EXPECT_EQ(p.s.sim.cpu.program[0x008], 0x1006);
}

TEST(SourcePosition, PositionsThatCannotBeUsedChangeNothing) {
    const struct {
        const char* command;
        const char* out;
    } cases[] = {
        {"b foo.asm:3", "           no source file foo.asm in the program\n"},
        {"b main.asm:28", "             no code at or after main.asm:28\n"},  // sub.inc's code is another file's
        {"b off 1 sub.inc:7", "                 no code at or after sub.inc:7\n"},
        {"b 1,main.asm:99999", "                  no code at or after main.asm:99999\n"},
        {"g main.asm:99", "             no code at or after main.asm:99\n"},
        {"u 0 chip.inc:1", "              no code at or after chip.inc:1\n"},
        {"a other.inc:1", "             no source file other.inc in the program\n"},
    };
    // The breakpoint at 5 gives each failing command something to disturb. In "b off 1 sub.inc:7"
    // and "b 1,main.asm:99999" a valid address comes before the bad one, and it must not take
    // effect either.
    for (const auto& c : cases) {
        Program p;
        p.s.run("b 5");
        EXPECT_EQ(p.s.run(c.command), c.out) << c.command;
        EXPECT_EQ(p.s.run("b"), "Sticky breakpoints ON\n0005          \n") << c.command;
        EXPECT_EQ(p.s.sim.run.totalCycles, 0u) << c.command;
        EXPECT_EQ(p.s.sim.cpu.program[0], 0x3003) << c.command;
    }
    // Without a COD file there are no source files, and the old messages for what is no position.
    Program p;
    ASSERT_EQ(p.s.run("load main.hex"), "");
    EXPECT_EQ(p.s.run("b main.asm:18"), "             no source file main.asm in the program\n");
    // A non-numeric line makes the argument no position at all, so the ordinary number error
    // appears.
    EXPECT_EQ(p.s.run("b main.asm:x"), "            number?\nno sticky breakpoints\n");
    EXPECT_EQ(p.s.run("u :18"), "     address?\n");
}

TEST(SourcePosition, RegisterNamesServeRegisterBreakpointsAndWatchedRegisters) {
    Program p;
    // The cblock starts at 0x0C, so the three names are 0c, 0d and 0e; the comma makes a range of
    // the last two.
    EXPECT_EQ(p.s.run("regb count acc,uart_send_loop_counter"),
              "Reg breakpoints ON\nRW 00c                    RW 00d -> 00e             \n");
    EXPECT_EQ(p.s.run("wat count acc"), "");
    EXPECT_EQ(p.s.run("wat"), "00c: 00   00d: 00   \n");
}

}  // namespace
}  // namespace kestrel::test
