// Small programs run, stepped and listed with the run commands, as the user sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

// The cycle counts expected in these tests rest on the chip's timing: NOP, MOVLW, MOVWF and MOVF
// take one cycle, while GOTO, CALL and RETURN take two. Counts are typed and printed in hex, and
// one cycle is 200 ns, so ic=10 means 16 cycles or 3.20us.
constexpr uint16_t NOP = 0x0000, RETURN = 0x0008;
constexpr uint16_t GOTO(uint16_t k) { return static_cast<uint16_t>(0x2800 | k); }
constexpr uint16_t CALL(uint16_t k) { return static_cast<uint16_t>(0x2000 | k); }
constexpr uint16_t MOVLW(uint8_t k) { return static_cast<uint16_t>(0x3000 | k); }
constexpr uint16_t MOVWF(uint8_t f) { return static_cast<uint16_t>(0x0080 | f); }
// The operand is ORed in without a mask, so it must fit the seven address bits. MOVF_W(0x0C) gives
// 0x080C, but MOVF_W(0x8C) would give 0x088C, whose bit 7 sends the result back to the register
// instead of W. To reach bank 1, a test passes the low address and sets the bank bit in STATUS.
constexpr uint16_t MOVF_W(uint8_t f) { return static_cast<uint16_t>(0x0800 | f); }

// A powered-on chip with words placed in program memory; the rest of it holds 3FFF (ADDLW FF).
struct Program : Session {
    // The address is masked on each store, so a word placed after 0x3FF lands at 0, just as the
    // program counter wraps.
    Program(std::initializer_list<uint16_t> words, uint16_t at = 0) {
        resetInternal(sim);
        for (uint16_t w : words) sim.cpu.program[at++ & 0x3FF] = w;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes one character after the last hit, so overlapping matches are counted too. The
// part must not be empty: it would match at each position and once more at the end.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed
// comparison in the test. Binary mode keeps the line ends as they were written.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ProgramRun, GoToABreakpointTraceUnassembleAndWhere) {
    // The two NOPs and the GOTO take 1+1+2 = 4 cycles, and the run stops before the word at 10 is
    // executed, so W is still 00. The trace then executes that ADDLW FF: 00+FF gives FF with no
    // carry, which leaves STATUS at 18. A completed trace step prints neither a Breakpoint line
    // nor the cycle totals.
    Program p({NOP, NOP, GOTO(0x10)});
    EXPECT_EQ(p.transcript("go 10,1f\ntrace\nu 0 2\nwhere"),
              ">go 10,1f\n"
              "Breakpoint: Memory\n"
              "total: ic=00000004  sim time=800.00ns\n"
              "delta: ic=00000004  sim time=800.00ns\n"
              "stopw: ic=00000004  sim time=800.00ns\n"
              "stackdepth=0      max stackdepth=0    : 0000 0000 0000 0000 0000 0000 0000 0000\n"
              "W=00  IP=0010  Status=18 (bank=0 NZ ND NC)  CONF=3fff  \n"
              "000: 00 00 10 18 00 00 00 --  00 00 00 00 00 00 00 00                   \n"
              "010: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00                   \n"
              "0010              3fff  ADDLW   ff\n"
              ">trace\n"
              "stackdepth=0      max stackdepth=0    : 0000 0000 0000 0000 0000 0000 0000 0000\n"
              "W=ff  IP=0011  Status=18 (bank=0 NZ ND NC)  CONF=3fff  \n"
              "000: 00 00 11 18 00 00 00 --  00 00 00 00 00 00 00 00                   \n"
              "010: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00                   \n"
              "0011              3fff  ADDLW   ff\n"
              ">u 0 2\n"
              "0000              0000  NOP\n"
              "0001              0000  NOP\n"
              "0002              2810  GOTO    010\n"
              ">where\n"
              "0000              0000  NOP\n"
              "0001              0000  NOP\n"
              "0002              2810  GOTO    010\n"
              "0010              3fff  ADDLW   ff\n"
              ">\n");
}

TEST(ProgramRun, TraceCountsInstructionsAndTheTrueTraceCycles) {
    // A plain trace counts instructions: the three steps go 0 to 1, 2 and 3, although the GOTO
    // makes them cost four cycles.
    Program a({GOTO(1), NOP, NOP});
    std::string steps = a.run("trace 3");
    EXPECT_EQ(countOf(steps, "  IP="), 3);
    EXPECT_TRUE(contains(steps, "IP=0001")) << steps;
    EXPECT_TRUE(contains(steps, "IP=0003")) << steps;
    EXPECT_FALSE(contains(steps, "Breakpoint")) << steps;
    EXPECT_EQ(a.sim.cpu.pc, 3);

    // Here the count is in cycles. The GOTO uses two and the NOP the third, so two steps are shown
    // and the word at 2 is not run.
    Program b({GOTO(1), NOP, NOP});
    steps = b.run("ttrace 3");
    EXPECT_EQ(countOf(steps, "  IP="), 2);
    EXPECT_EQ(b.sim.cpu.pc, 2);
    EXPECT_EQ(b.sim.run.totalCycles, 3u);

    // After the first GOTO one cycle of the three is left. An instruction is not split, so the
    // second GOTO still runs whole and the trace ends one cycle over its count.
    Program c({GOTO(1), GOTO(2), NOP});
    steps = c.run("tracetrue 3");  // the second GOTO takes the last cycle the count allows
    EXPECT_EQ(countOf(steps, "  IP="), 2);
    EXPECT_EQ(c.sim.cpu.pc, 2);
}

TEST(ProgramRun, EscEndsATraceOtherKeysAreSkipped) {
    // Keys are read between steps: the x after the first step is dropped and the Esc after the
    // second ends the trace, three steps short of the five asked for.
    Program p({});
    p.platform.queueKey('x');
    p.platform.queueKey(key::Esc);
    EXPECT_EQ(countOf(p.run("trace 5"), "  IP="), 2);
    EXPECT_EQ(p.sim.cpu.pc, 2);
    // A single step reads no key.
    p.platform.queueKey(key::Esc);
    p.run("trace");
    // The Esc must still be in the queue. If a single step took it, a key typed ahead for a later
    // command would be lost.
    EXPECT_EQ(p.platform.pollKey(), key::Esc);
}

TEST(ProgramRun, TraceStopsAtAStopReasonAndShowsTheAbandonedInstructionNext) {
    // RETURN finds the stack empty and is abandoned, so the program counter stays at 1 and the
    // final report lists RETURN as the next instruction. The two reports are the one after the NOP
    // and the one at the stop.
    Program p({NOP, RETURN, NOP});
    std::string steps = p.run("trace 3");
    EXPECT_EQ(countOf(steps, "Breakpoint: Stack Underflow\n"), 1) << steps;
    EXPECT_EQ(countOf(steps, "  IP="), 2);
    EXPECT_TRUE(steps.ends_with("0001              0008  RETURN\n")) << steps;
    EXPECT_EQ(p.sim.cpu.pc, 1);
}

TEST(ProgramRun, WhereListsTheLastExecutedInstructionsOldestFirst) {
    Program p({NOP, NOP, NOP});
    p.run("trace 3");
    const std::string three = "0000              0000  NOP\n0001              0000  NOP\n0002              0000  NOP\n";
    EXPECT_EQ(p.run("where 5"), three);
    // Each listed NOP line is 28 characters long with its newline, so cutting 28 drops the oldest
    // of the three entries. Below, the first 56 characters are the two oldest.
    EXPECT_EQ(p.run("w 2"), three.substr(28));
    EXPECT_EQ(p.run("where 0"), "");
    EXPECT_EQ(p.run("where zz"), "        number?\n");

    // A GOTO counts two cycles for one entry: the slot before it is empty and is not listed.
    Program g({GOTO(5)});
    g.run("trace");
    EXPECT_EQ(g.run("where"), "0000              2805  GOTO    005\n");

    // Esc ends the listing; other keys are read and skipped.
    p.platform.queueKey('x');
    p.platform.queueKey(key::Esc);
    // The x is read after the first entry and the Esc after the second, so the third entry is not
    // listed.
    EXPECT_EQ(p.run("where"), three.substr(0, 56));
}

TEST(ProgramRun, WhereListsTheRingAtMostOnce) {
    Program p({});
    p.run("go ic=1000");  // 4096 instructions: the ring holds the last 2048
    // 4096 one-cycle instructions go round the 1024 words of program memory exactly four times.
    // The last 2048 are therefore two full rounds, which begin at 0000 and end at 03ff. Asking for
    // 4096 entries must not list the ring a second time.
    std::string out = p.run("where 1000");
    EXPECT_EQ(countOf(out, "\n"), 2048);
    EXPECT_TRUE(out.starts_with("0000              3fff  ADDLW   ff\n")) << out.substr(0, 80);
    EXPECT_TRUE(out.ends_with("03ff              3fff  ADDLW   ff\n"));
}

TEST(ProgramRun, CycleLimitIsMetInTheCycleThatReachesIt) {
    // NOP at 0 takes cycle 3k+1, the GOTO back cycles 3k+2 and 3k+3.
    Program a({NOP, GOTO(0)});
    std::string out = a.run("go ic=10");
    EXPECT_TRUE(out.starts_with("Breakpoint: Instruction count\n"
                                "total: ic=00000010  sim time=3.20us\n"
                                "delta: ic=00000010  sim time=3.20us\n"))
        << out;
    EXPECT_EQ(a.sim.cpu.pc, 1);

    // The limit of 17 falls on the first cycle of the GOTO. The instruction is completed, so the
    // count ends at 18 (hex 12), one past the limit, and the program counter is back at 0.
    Program b({NOP, GOTO(0)});
    out = b.run("go ic=11");
    EXPECT_TRUE(contains(out, "delta: ic=00000012  sim time=3.60us\n")) << out;
    EXPECT_EQ(b.sim.cpu.pc, 0);
}

TEST(ProgramRun, TotalCycleTargets) {
    Program p({});
    p.run("go ic=80");
    // A T in front of the number makes it a target for the total count: from 80, the target 100
    // leaves 80 cycles to run. A target already passed is refused, as with T80 once the total is
    // 100.
    std::string out = p.run("go ic=T100");
    EXPECT_TRUE(contains(out, "total: ic=00000100")) << out;
    EXPECT_TRUE(contains(out, "delta: ic=00000080")) << out;
    EXPECT_EQ(p.run("go ic=T80"), "Bad break count\n");
    out = p.run("execute T120");
    EXPECT_TRUE(contains(out, "total: ic=00000120")) << out;
    EXPECT_EQ(p.run("ex t100"), "Bad break count\n");
}

TEST(ProgramRun, ProceedeStepsOverACall) {
    // The temporary breakpoint is at address 1, behind the CALL. The CALL takes 2 cycles, the NOP
    // at 5 takes 1 and the RETURN at 6 takes 2, which makes the delta of 5 and leaves the stack
    // empty again.
    Program p({CALL(5), NOP, NOP, NOP, NOP, NOP, RETURN});
    std::string out = p.run("proceede");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\n")) << out;
    EXPECT_TRUE(contains(out, "delta: ic=00000005")) << out;
    EXPECT_TRUE(out.ends_with("0001              0000  NOP\n")) << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
    EXPECT_EQ(p.sim.cpu.stackDepth, 0);
}

TEST(ProgramRun, ReturnRunsToTheReturnAddress) {
    // The traced CALL uses 2 cycles and leaves return address 1 on the stack. The run to that
    // address takes the NOPs at 5 and 6 and the RETURN: 1+1+2 = 4.
    Program p({CALL(5), NOP, NOP, NOP, NOP, NOP, NOP, RETURN});
    p.run("trace");
    std::string out = p.run("return");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\n")) << out;
    EXPECT_TRUE(contains(out, "delta: ic=00000004")) << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
    EXPECT_EQ(p.run("return"), "      Stack is empty\n");
    // The total is still 2+4, which shows that the refused second return executed nothing.
    EXPECT_EQ(p.sim.run.totalCycles, 6u);
}

TEST(ProgramRun, StickyBreakpointsJoinGoAndExecuteButNotTrace) {
    Program p({});
    p.run("b 5");
    std::string out = p.run("go 100");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\n")) << out;
    EXPECT_EQ(p.sim.cpu.pc, 5);
    // Sitting on the breakpoint stops at once.
    out = p.run("go 100");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\ntotal: ic=00000005  sim time=1.00us\n"
                                "delta: ic=00000000  sim time=0.00ns\n"))
        << out;
    // A trace leaves sticky breakpoints out, so it gets off an address where go would stop again
    // without executing anything.
    p.run("trace");
    EXPECT_EQ(p.sim.cpu.pc, 6);

    // Switching breakpoints off keeps the list, so "b on" brings the one at 5 back without its
    // being typed again. The program counter is set by hand so that both runs start at 0.
    p.run("b off");
    p.sim.cpu.pc = 0;
    p.run("execute 10");
    EXPECT_EQ(p.sim.cpu.pc, 0x10);
    p.run("b on");
    p.sim.cpu.pc = 0;
    out = p.run("execute 10");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\n")) << out;
    EXPECT_EQ(p.sim.cpu.pc, 5);
}

TEST(ProgramRun, TimeLimitStopsWithElapsedTime) {
    Program p({});
    p.platform.advanceTicks(11);  // delivered to the next run
    // The limit is read in hex: 12 means 18 ticks, which the 11 waiting ticks do not reach, so the
    // address breakpoint ends this run.
    std::string out = p.run("go 100 time=12");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\n")) << out;
    p.sim.cpu.pc = 0;
    p.platform.advanceTicks(12);
    // Here c means 12 ticks, and 12 are waiting. The limit is met as soon as the run looks at
    // them, after a single instruction.
    out = p.run("go 100 time=c");
    EXPECT_TRUE(out.starts_with("Breakpoint: Elapsed time\n")) << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
}

TEST(ProgramRun, StopwatchCountsFromItsCommand) {
    Program p({});
    p.run("go ic=10");
    p.run("stopwatch");
    // Hex 64 is 100 cycles, or 20.00us. The total includes the 16 cycles run before the stopwatch
    // command: hex 74 is 116 cycles, or 23.20us.
    std::string out = p.run("go ic=64");
    EXPECT_TRUE(contains(out, "total: ic=00000074  sim time=23.20us\n"
                              "delta: ic=00000064  sim time=20.00us\n"
                              "stopw: ic=00000064  sim time=20.00us\n"))
        << out;
    p.run("reset");
    out = p.run("registers");
    EXPECT_TRUE(out.starts_with("total: ic=00000000  sim time=0.00ns\n"
                                "delta: ic=00000000  sim time=0.00ns\n"
                                "stopw: ic=00000000  sim time=0.00ns\n"))
        << out;
}

// One row of the table below: the command, the program and the register values before the run,
// then the stop reason and the state expected after it. The words field refers to an array that
// lives as long as the table it is initialised in. Copying a row does not copy the words, so a
// copy must not outlive the table.
struct RegBreakCase {
    const char* setting;
    std::initializer_list<uint16_t> words;
    uint8_t status, fsr, reg0c;
    const char* stop;
    uint16_t pc;
    uint8_t w, reg0cAfter;
};

TEST(ProgramRun, RegisterBreakpointsStopRuns) {
    const RegBreakCase cases[] = {
        // Any access of 0C: stopped before the write, which is not done.
        {"regb 0c", {MOVLW(5), MOVWF(0x0C), NOP}, 0x18, 0, 0, "Register", 1, 5, 0},
        // Only a write of 05; the register keeps its value.
        {"regb W0c=05", {MOVLW(3), MOVWF(0x0C), MOVLW(5), MOVWF(0x0C), NOP}, 0x18, 0, 0, "Register write value", 3,
         5, 3},
        // A read whose masked value matches: the read completes.
        {"regb R0c&f0=30", {MOVF_W(0x0C), NOP}, 0x18, 0, 0x3A, "Register read value", 1, 0x3A, 0x3A},
        {"regb w0c", {MOVF_W(0x0C), NOP, MOVWF(0x0C)}, 0x18, 0, 0x3A, "Register", 2, 0x3A, 0x3A},
        // 83 is the mirror of STATUS.
        {"regb 03", {MOVF_W(0x03)}, 0x38, 0, 0, "Register", 0, 0, 0},
        // Through INDF: FSR selects STATUS; a breakpoint on 00 is hit by every indirect access.
        {"regb 03", {MOVF_W(0x00)}, 0x18, 0x03, 0, "Register", 0, 0, 0},
        {"regb 00", {MOVF_W(0x00)}, 0x18, 0x20, 0, "Register", 0, 0, 0},
    };
    for (const RegBreakCase& c : cases) {
        Program p(c.words);
        p.sim.cpu.regs[reg::STATUS] = c.status;
        p.sim.cpu.regs[reg::FSR] = c.fsr;
        p.sim.cpu.regs[0x0C] = c.reg0c;
        p.run(c.setting);
        // Address 10 is a fallback that ends the run if the register breakpoint is missed. The
        // reason would then be Memory, and the comparison of the first line would fail.
        std::string out = p.run("go 10");
        EXPECT_TRUE(out.starts_with(std::string("Breakpoint: ") + c.stop + "\n")) << c.setting << "\n" << out;
        EXPECT_EQ(p.sim.cpu.pc, c.pc) << c.setting;
        EXPECT_EQ(p.sim.cpu.w, c.w) << c.setting;
        EXPECT_EQ(p.sim.cpu.regs[0x0C], c.reg0cAfter) << c.setting;
    }
}

TEST(ProgramRun, RegisterBreakpointsOffOrMissedDoNotStop) {
    Program p({MOVLW(5), MOVWF(0x0C), MOVF_W(0x0C), MOVLW(4), MOVWF(0x0C)});
    // The program writes 05 and 04, not 03, and the value it reads is 05, which masked with F0 is
    // 00 and not 30. Neither test matches, although both access kinds occur.
    p.run("regb W0c=03 R0c&f0=30");
    std::string out = p.run("go 10");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\n")) << out;
    p.run("reset");
    p.run("regb 0c");
    p.run("regb off");
    out = p.run("go 10");
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\n")) << out;
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 4);
    // A trace steps through the access.
    p.run("reset");
    p.run("regb on");
    // The second step is the MOVWF. The 5 in the register shows that the write was carried out
    // with the breakpoint switched on.
    p.run("trace 2");
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 5);
}

// The log is deleted before and after each test, so a text found in it was written by that test.
// The tests share one file name and must not run at the same time.
class CheckpointLog : public ::testing::Test {
protected:
    std::string path = ::testing::TempDir() + "kestrel_checkpoint.log";
    void SetUp() override { std::remove(path.c_str()); }
    void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(CheckpointLog, DefaultDisplayListAtEveryStopIsLogged) {
    Program p({NOP, GOTO(0)});
    p.run("output " + path);
    p.platform.queueKey('x');
    p.platform.queueKey(key::Esc);
    std::string out = p.run("checkpoint 0");
    // At the first stop nothing has run yet; then one step off the breakpoint and Esc.
    EXPECT_TRUE(out.starts_with("Breakpoint: Memory\ntotal: ic=00000000")) << out;
    EXPECT_EQ(countOf(out, "Breakpoint: "), 1) << out;
    EXPECT_TRUE(contains(out, "No instructions have been executed.\n")) << out;
    EXPECT_TRUE(contains(out, "\n000: ")) << out;  // allr
    // The program counter is at 0 for the first stop, so the NOP there appears once in the state
    // report and once at the head of the unassembled list.
    EXPECT_EQ(countOf(out, "0000              0000  NOP\n"), 2) << out;  // allr and u ip
    EXPECT_TRUE(contains(out, "0014              3fff  ADDLW   ff\n")) << out;
    EXPECT_TRUE(contains(out, "delta: ic=00000001")) << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
    p.run("output");
    // The log must hold the whole output of the command word for word, not just the stop reports.
    EXPECT_TRUE(contains(fileText(path), out)) << fileText(path);
}

TEST_F(CheckpointLog, OwnDisplayListStepsOffEachBreakpoint) {
    Program p({NOP, NOP, GOTO(0)});
    p.run("output " + path);
    // At each stop the where listing reads a key after its entry, then the checkpoint reads one.
    for (int k : {int('x'), int('x'), int('x'), int('x'), key::Esc}) p.platform.queueKey(k);
    // The first stop comes after the NOP at 0, one cycle. The round back to address 1 is the NOP
    // there, the GOTO and the NOP at 0: 1+2+1 = 4, total 5. Neither quit, the unknown nosuch nor
    // the empty entry adds text or ends the checkpoint, so each stop shows just the lines of u and
    // where.
    std::string out = p.run("checkpoint 1 ic=2;u ip ip;quit;nosuch;;where 1");
    const std::string stop = "Breakpoint: Memory\n0001              0000  NOP\n0000              0000  NOP\n";
    EXPECT_TRUE(out.starts_with(stop + stop + "total: ic=00000005")) << out;
    // The delta count of the second stop takes in the stepped-off instruction.
    EXPECT_TRUE(contains(out, "delta: ic=00000004")) << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
}

TEST_F(CheckpointLog, KeypressEndsTheIterations) {
    Program p({});
    p.run("output " + path);
    // This key arrives as a key event during the run, not as an answer between stops. The run ends
    // with reason Keypress after one instruction, and that reason ends the whole checkpoint.
    p.platform.queueKeyEvent(0x01, key::Esc, shift::Right);
    std::string out = p.run("checkpoint 100");
    EXPECT_TRUE(out.starts_with("Breakpoint: Keypress\ntotal: ic=00000001")) << out;
    EXPECT_EQ(countOf(out, "Breakpoint: "), 1);
}

}  // namespace
}  // namespace kestrel::test
