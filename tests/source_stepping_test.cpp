// The source of a COD program from the prompt: list, step and next by source line, and register
// names in listings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

const std::string fixture = "tests/fixtures/cod/source/";

// The three-file program (or the recursive one) with its sources, loaded in a scratch directory.
struct Program {
    ScratchDir dir;
    Session s;
    explicit Program(const char* cod = "main.cod", bool withSub = true) {
        for (const char* name : {"main.cod", "main.hex", "main.asm", "chip.inc", "sub.inc", "recursion.cod",
                                 "recursion.hex", "recursion.asm"})
            if (withSub || std::string(name) != "sub.inc") copySource(fixture + name, name);
        EXPECT_EQ(s.run(std::string("load ") + cod), "");
    }
};

// A step's report from its disassembly line on (the registers above it are trace's).
std::string fromLine(const std::string& out, const std::string& start) {
    size_t at = out.rfind("\n" + start);
    return at == std::string::npos ? out : out.substr(at + 1);
}

const char* const mainTop =
    "       1  ; Three files: this program, its register names and a subroutine.\n"
    "       2          include \"chip.inc\"\n"
    "       3          __config 0x3FF1\n"
    "       4\n"
    "       5          cblock 0x0C\n"
    "       6          count\n"
    "       7          acc\n"
    "       8          uart_send_loop_counter\n"
    "       9          endc\n"
    "      10\n";
const char* const subWhole =
    "       1  ; The subroutine: adds count to acc.\n"
    "       2  sub_add_to_accumulator:\n"
    "       3          movf    count, W\n"
    "       4          addwf   acc, F\n"
    "       5  uart_send_loop2:\n"
    "       6          return\n";

TEST(List, AroundTheProgramCounterThenOnDownwardsUntilItMoves) {
    Program p;
    EXPECT_EQ(p.s.run("list"),
              "      13          bcf     PORTB, 0\n"
              "      14          endm\n"
              "      15\n"
              "      16          org 0\n"
              "      17  start:\n"
              "->    18          movlw   3\n"
              "      19          movwf   count\n"
              "      20  main_loop_with_a_long_label:\n"
              "      21          pulse\n"
              "      22          call    sub_add_to_accumulator\n");
    EXPECT_EQ(p.s.run("list"),
              "      23          decfsz  count, F\n"
              "      24          goto    main_loop_with_a_long_label\n"
              "      25\n"
              "      26          pulse\n"
              "      27          goto    start\n"
              "      28          include \"sub.inc\"\n"
              "      29          end\n");
    EXPECT_EQ(p.s.run("list"), "main.asm has 29 lines\n");
    // After a reset list starts at the program counter again, which stood there before it too.
    const std::string first = p.s.run("list 18");
    p.s.run("list");
    p.s.run("reset");
    EXPECT_EQ(p.s.run("list"), first);
    // A step moves the program counter: the next list is around it again, with a breakpoint's line marked.
    p.s.run("b main.asm:23");
    p.s.run("t");
    EXPECT_EQ(p.s.run("list"),
              "      14          endm\n"
              "      15\n"
              "      16          org 0\n"
              "      17  start:\n"
              "      18          movlw   3\n"
              "->    19          movwf   count\n"
              "      20  main_loop_with_a_long_label:\n"
              "      21          pulse\n"
              "      22          call    sub_add_to_accumulator\n"
              "  *   23          decfsz  count, F\n");
}

TEST(List, AroundALineOfTheProgramCountersFileAPositionOrAnAddress) {
    const struct {
        const char* command;
        std::string out;
    } cases[] = {
        {"list 3", mainTop},  // decimal, in the program counter's file; the top is line 1
        {"list main.asm:0", mainTop},
        {"list SUB.INC:2", subWhole},
        {"list c", subWhole},  // an address: the line that made the word there
        {"list sub_add_to_accumulator+1", subWhole},
        {"list 30", "      25\n      26          pulse\n      27          goto    start\n"
                    "      28          include \"sub.inc\"\n      29          end\n"},
        {"list 35", "main.asm has 29 lines\n"},
        {"list 1f", "no source line at 001f\n"},
        {"list nofile.asm:3", "                 no source file nofile.asm in the program\n"},
        {"list xyzzy", "          number?\n"},
    };
    for (const auto& c : cases) {
        Program p;
        EXPECT_EQ(p.s.run(c.command), c.out) << c.command;
    }
}

TEST(List, RunsFromACheckpointsDisplayList) {
    Program p;
    p.s.sim.console.log = std::tmpfile();
    p.s.platform.queueKey(key::Esc);
    const std::string out = p.s.run("checkpoint main.asm:23;list");
    EXPECT_NE(out.find("Breakpoint: Memory\n"
                       "      18          movlw   3\n"
                       "      19          movwf   count\n"
                       "      20  main_loop_with_a_long_label:\n"
                       "      21          pulse\n"
                       "      22          call    sub_add_to_accumulator\n"
                       "->    23          decfsz  count, F\n"),
              std::string::npos)
        << out;
}

TEST(List, WithoutTextOrLinesOrAPlaceToStart) {
    Program p("main.cod", false);
    EXPECT_EQ(p.s.run("list sub.inc:3"), "source file sub.inc not found\n");
    // A report later does not name the file again.
    p.s.run("b a");
    EXPECT_EQ(fromLine(p.s.run("g"), "000a"), "000a sub_add_to_ac080c  MOVF    count,W\nsub.inc:3\n");
    // The program counter on a word no line made: a bare line number has no file to go to.
    p.s.sim.cpu.pc = 0x20;
    EXPECT_EQ(p.s.run("list"), "no source line at 0020\n");
    EXPECT_EQ(p.s.run("list 20"), "       no source line at the program counter: give FILE:LINE\n");
    ASSERT_EQ(p.s.run("load main.hex"), "");
    EXPECT_EQ(p.s.run("list"), "no source lines in the program\n");
}

TEST(Step, RunsToTheNextSourceLineIntoMacrosAndCalls) {
    Program p;
    const struct {
        const char* report;
        uint16_t pc, depth;
    } steps[] = {
        {"0001              008c  MOVWF   count\nmain.asm:19          movwf   count\n", 1, 0},
        {"0002 main_loop_wit1406  BSF     PORTB,0\nmain.asm:12          bsf     PORTB, 0\n", 2, 0},
        {"0003              1006  BCF     PORTB,0\nmain.asm:13          bcf     PORTB, 0\n", 3, 0},
        {"0004              200a  CALL    00a\nmain.asm:22          call    sub_add_to_accumulator\n", 4, 0},
        {"000a sub_add_to_ac080c  MOVF    count,W\nsub.inc:3          movf    count, W\n", 0xA, 1},
        {"000b              078d  ADDWF   acc,F\nsub.inc:4          addwf   acc, F\n", 0xB, 1},
        {"000c uart_send_loo0008  RETURN\nsub.inc:6          return\n", 0xC, 1},
        {"0005              0b8c  DECFSZ  count,F\nmain.asm:23          decfsz  count, F\n", 5, 0},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(fromLine(p.s.run("step"), std::string(step.report).substr(0, 4)), step.report);
        EXPECT_EQ(p.s.sim.cpu.pc, step.pc);
        EXPECT_EQ(p.s.sim.cpu.stackDepth, step.depth);
    }
    // With a count, each line is reported; the state report's delta counts all their cycles.
    const std::string two = p.s.run("step 2");
    EXPECT_NE(two.find("0006              2802  GOTO    002\nmain.asm:24"), std::string::npos) << two;
    EXPECT_EQ(fromLine(two, "0002"), "0002 main_loop_wit1406  BSF     PORTB,0\nmain.asm:12          bsf     PORTB, 0\n");
    EXPECT_EQ(p.s.sim.run.runCycles, 3u);
}

TEST(Next, RunsACallWholeAndStopsAtABreakpointInIt) {
    Program p;
    // Off the breakpoint it stands at, over the call: the subroutine has run.
    p.s.run("b main.asm:22");
    p.s.run("g");
    EXPECT_EQ(fromLine(p.s.run("next"), "0005"),
              "0005              0b8c  DECFSZ  count,F\nmain.asm:23          decfsz  count, F\n");
    EXPECT_EQ(p.s.sim.cpu.stackDepth, 0);
    EXPECT_EQ(p.s.sim.cpu.regs[0x0D], 3);  // acc
    // A breakpoint inside the call stops it there, reported as a run's.
    p.s.run("b main.asm:22 sub.inc:4");
    p.s.run("g");
    ASSERT_EQ(p.s.sim.cpu.pc, 4u);
    const std::string out = p.s.run("next");
    EXPECT_NE(out.find("Breakpoint: Memory\n"), std::string::npos) << out;
    EXPECT_EQ(fromLine(out, "000b"), "000b              078d  ADDWF   acc,F\nsub.inc:4          addwf   acc, F\n");
    EXPECT_EQ(p.s.sim.cpu.stackDepth, 1);
}

TEST(Next, RunsARecursiveCallToItsReturnAtTheSameDepth) {
    Program p("recursion.cod");
    // To the recursive call at depth 1: the calls under it return to the same address deeper first.
    p.s.run("g recursion.asm:18");
    ASSERT_EQ(p.s.sim.cpu.stackDepth, 1);
    EXPECT_EQ(fromLine(p.s.run("next"), "0006"), "0006              0008  RETURN\nrecursion.asm:19          return\n");
    EXPECT_EQ(p.s.sim.cpu.stackDepth, 1);
    EXPECT_EQ(p.s.sim.cpu.regs[0x0C], 0);  // depth counted down to 0 by the calls under it
    // Out of the subroutine to its caller's next line.
    EXPECT_EQ(fromLine(p.s.run("next"), "0003"), "0003              2800  GOTO    000\nrecursion.asm:14          goto    start\n");
    EXPECT_EQ(p.s.sim.cpu.stackDepth, 0);
}

TEST(Next, RunsAnInterruptWholeAsACall) {
    // The interrupt routine's lines are never reported by next; step goes into them.
    for (const char* command : {"next 12", "step 12"}) {
        Session s;
        ASSERT_EQ(s.run("load " + std::string(KESTREL_SOURCE_DIR) + "/examples/tmr0_counter.cod"), "");
        s.run("g show");
        s.sim.cpu.regs[0x01] = 0xFF;  // TMR0 overflows within the prescaler's 16 cycles
        const std::string out = s.run(command);
        const bool intoRoutine = out.find("incf    ticks, F") != std::string::npos;
        EXPECT_EQ(intoRoutine, command[0] == 's') << out;
        if (command[0] == 'n') {
            EXPECT_EQ(s.sim.cpu.regs[0x0C], 1);  // ticks: the routine ran once
            EXPECT_EQ(s.sim.cpu.stackDepth, 0);
        }
    }
}

TEST(Step, WithoutSourceLinesWorksAsTraceAndSaysSoOnce) {
    Program p("main.hex");
    Program twin("main.hex");
    const std::string traced = twin.s.run("t");
    EXPECT_EQ(p.s.run("step"), "no source lines: step and next work as trace\n" + traced);
    EXPECT_EQ(p.s.run("next"), twin.s.run("t"));
    // A load forgets that it was said.
    ASSERT_EQ(p.s.run("load main.hex"), "");
    EXPECT_EQ(p.s.run("next").rfind("no source lines: step and next work as trace\n", 0), 0u);
}

TEST(RegNames, FileRegistersByNameWhileACodFileIsLoaded) {
    Program p;
    const char* const named =
        "0001              008c  MOVWF   count\n"
        "0002 main_loop_wit1406  BSF     PORTB,0\n"
        "0003              1006  BCF     PORTB,0\n";
    const char* const hex =
        "0001              008c  MOVWF   0c\n"
        "0002 main_loop_wit1406  BSF     06,0\n"
        "0003              1006  BCF     06,0\n";
    EXPECT_EQ(p.s.run("u 1 3"), named);
    EXPECT_EQ(p.s.run("regnames off"), "Register names: OFF\n");
    EXPECT_EQ(p.s.run("u 1 3"), hex);
    EXPECT_EQ(p.s.run("regnames"), "Register names: OFF\n");
    EXPECT_EQ(p.s.run("regnames on"), "Register names: ON\n");
    // The special function registers by name, any register without a name as hex.
    p.s.sim.cpu.program[0x20] = 0x1683;  // BSF 03,5
    p.s.sim.cpu.program[0x21] = 0x018B;  // CLRF 0B
    p.s.sim.cpu.program[0x22] = 0x0A2F;  // INCF 2F,W
    p.s.sim.cpu.program[0x23] = 0x0187;  // CLRF 07, no register
    EXPECT_EQ(p.s.run("u 20 23"),
              "0020              1683  BSF     STATUS,5\n"
              "0021              018b  CLRF    INTCON\n"
              "0022              0a2f  INCF    2f,W\n"
              "0023              0187  CLRF    07\n");
    // The same words from a HEX file: the hex forms, and no labels.
    ASSERT_EQ(p.s.run("load main.hex"), "");
    EXPECT_EQ(p.s.run("u 1 3"),
              "0001              008c  MOVWF   0c\n"
              "0002              1406  BSF     06,0\n"
              "0003              1006  BCF     06,0\n");
}

}  // namespace
}  // namespace kestrel::test
