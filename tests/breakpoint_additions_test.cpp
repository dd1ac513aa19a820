// condition, ignore and logpoint on the entries of the sticky and register breakpoint lists: what
// the runs do at their hits, on both engines, and the listings and errors.
#include <gtest/gtest.h>

#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

// clrf 0c; incf 0c,f; goto 1: each pass of the loop reaches address 1 three cycles after the last,
// with 0c holding the passes done.
struct Loop : Session {
    explicit Loop(bool translate = true) {
        resetInternal(sim);
        sim.cpu.translate = translate;
        const uint16_t words[] = {0x018C, 0x0A8C, 0x2801};
        for (uint16_t at = 0; at < 3; ++at) sim.cpu.program[at] = words[at];
    }
};

// The line of a transcript that starts with head, without it.
std::string lineAfter(const std::string& text, const std::string& head) {
    size_t at = text.find(head);
    if (at == std::string::npos) return "(none)";
    at += head.size();
    return text.substr(at, text.find('\n', at) - at);
}

// Everything written to a log file opened with tmpfile.
std::string logText(std::FILE* log) {
    std::string out;
    std::rewind(log);
    for (int c; (c = std::fgetc(log)) != EOF;) out += static_cast<char>(c);
    return out;
}

// The stops and counts of the runs come out the same on the translating engine and the
// interpreter alone.
class BothEngines : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Engines, BothEngines, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Translated" : "NoTranslate"; });

// ignore 1 99 passes over 99 arrivals and stops at the hundredth: 1 + 99 * 3 cycles, 99 passes
// done. The listing shows the count left, and a run that ends between shows it used in part.
TEST_P(BothEngines, IgnoreCountStopsOnTheHundredthPass) {
    Loop p(GetParam());
    p.run("b 1");
    EXPECT_EQ(p.run("ignore 1 99"), "Sticky breakpoints ON\n0001          \n  ignore 1 99\n");
    std::string out = p.run("g ic=10");  // arrivals at cycles 1, 4, 7, 10 and 13
    EXPECT_EQ(lineAfter(out, "Breakpoint: "), "Instruction count") << out;
    EXPECT_EQ(p.run("b"), "Sticky breakpoints ON\n0001          \n  ignore 1 94\n");
    out = p.run("g");
    EXPECT_EQ(lineAfter(out, "Breakpoint: "), "Memory") << out;
    EXPECT_EQ(lineAfter(out, "total: ic="), "0000012A  sim time=59.60us") << out;
    EXPECT_EQ(lineAfter(out, "delta: ic="), "0000011A  sim time=56.40us") << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 99);
    // Used up, the count leaves the listing, and the entry stops at every arrival again.
    EXPECT_EQ(p.run("b"), "Sticky breakpoints ON\n0001          \n");
    EXPECT_EQ(lineAfter(p.run("continue"), "delta: ic="), "00000003  sim time=600.00ns");
}

// A condition on a register value stops at the arrival where it first holds, and only there; the
// count of an entry counts only the arrivals its condition lets through.
TEST_P(BothEngines, ConditionStopsAtThePassThatMeetsIt) {
    struct Case {
        const char* setup;
        uint64_t cycles;  // at the stop
        uint8_t passes;   // 0c then
    };
    const Case cases[] = {
        {"condition 1 [0c] 32", 1 + 0x32 * 3, 0x32},
        {"condition 1 [0c]*2 64", 1 + 0x32 * 3, 0x32},  // the low 16 bits of the value
        {"condition 1 [0c]&1 1\nignore 1 2", 1 + 5 * 3, 5},  // the third odd count
        {"condition 1 ip 1", 1, 0},
    };
    for (const Case& c : cases) {
        Loop p(GetParam());
        p.run("b 1");
        std::string setup = c.setup;
        for (size_t at = 0, end; at < setup.size(); at = end + 1) {
            end = setup.find('\n', at);
            if (end == std::string::npos) end = setup.size();
            p.run(setup.substr(at, end - at));
        }
        std::string out = p.run("g");
        EXPECT_EQ(lineAfter(out, "Breakpoint: "), "Memory") << c.setup;
        EXPECT_EQ(p.sim.run.totalCycles, c.cycles) << c.setup;
        EXPECT_EQ(p.sim.cpu.regs[0x0C], c.passes) << c.setup;
        EXPECT_EQ(p.sim.cpu.pc, 1) << c.setup;
    }
    // A condition that never holds costs the run nothing of its limit.
    Loop p(GetParam());
    p.run("b 1");
    p.run("condition 1 [0c] 1000");
    std::string out = p.run("g ic=186A0");
    EXPECT_EQ(lineAfter(out, "Breakpoint: "), "Instruction count") << out;
    EXPECT_EQ(lineAfter(out, "delta: ic="), "000186A0  sim time=20.00ms") << out;
}

// A log point prints its line at every arrival, with the values of that moment, and does not
// stop; the lines go into the output log too.
TEST_P(BothEngines, LogPointPrintsEveryPass) {
    Loop p(GetParam());
    p.sim.console.log = std::tmpfile();
    p.run("b 1");
    p.run("logpoint 1 \"n={[0c]} sum={[0c]+w+10} at {cycles} {time}\"");
    const std::string lines = "n=00 sum=10 at 00000001 200.00ns\n"
                              "n=01 sum=11 at 00000004 800.00ns\n"
                              "n=02 sum=12 at 00000007 1.40us\n"
                              "n=03 sum=13 at 0000000A 2.00us\n"
                              "n=04 sum=14 at 0000000D 2.60us\n";
    std::string out = p.run("g ic=10");
    EXPECT_EQ(out.substr(0, lines.size() + 30), lines + "Breakpoint: Instruction count\n");
    EXPECT_NE(logText(p.sim.console.log).find(lines + "Breakpoint: Instruction count\n"), std::string::npos);
    p.sim.console.closeLog();
}

// Hits that pass over leave the run going: the stop key and the time limit end it as they end any.
TEST(BreakpointAdditions, TheStopKeyAndTheTimeLimitEndARunOfPassingHits) {
    for (bool key : {true, false}) {
        Loop p;
        p.run("b 1 2");
        p.run("condition 1 [0c] 1000");
        p.run("logpoint 2 \"pass\"");
        if (key) p.platform.queueKeyEvent(0x01, key::Esc, shift::Right);
        else p.platform.advanceTicks(3);
        std::string out = p.run(key ? "g" : "g time=3");
        EXPECT_EQ(lineAfter(out, "Breakpoint: "), key ? "Keypress" : "Elapsed time") << out;
    }
}

// While the program's output is shown in the command window during a run, a log point's line
// goes there with it: after the run the user screen holds it, and the command window does not.
TEST(BreakpointAdditions, ALogPointWritesOnTheUserScreenWhileItIsShown) {
    Loop p;
    p.run("softuart b2 9600 8n1");
    p.run("b 1");
    p.run("logpoint 1 \"n={[0c]}\"");
    std::string out = p.run("g ic=4");
    EXPECT_EQ(out.rfind("n=00\nBreakpoint: Instruction count\n", 0), 0u) << out;
    std::string user, window;
    for (int c = 0; c < 6; ++c) {
        user += static_cast<char>(p.sim.userScreen.cells[c].ch);
        window += static_cast<char>(p.platform.cellAt(p.sim.console.top, c).ch);
    }
    EXPECT_EQ(user, "n=00  ");
    EXPECT_EQ(window.find("n="), std::string::npos) << window;
}

// An entry whose condition or log text cannot be evaluated at its hit stops the run there and
// says why, before the stop report.
TEST(BreakpointAdditions, AConditionThatCannotBeEvaluatedStopsTheRun) {
    struct Case {
        const char* list;
        const char* command;
        const char* report;  // up to the time lines
        uint64_t cycles;
    };
    const Case cases[] = {
        {"b 1", "condition 1 10/[0d] 1",
         "Sticky breakpoint 1: condition 10/[0d] cannot be evaluated (division by zero)\nBreakpoint: Memory\n", 1},
        {"b 1", "logpoint 1 \"x={5%[0d]}\"",
         "Sticky breakpoint 1: log text \"x={5%[0d]}\" cannot be evaluated (division by zero)\nBreakpoint: Memory\n", 1},
        // The clrf's write is abandoned, as the entry would have stopped it.
        {"regb w0c", "condition R 1 10/[0d] 1",
         "Reg breakpoint 1: condition 10/[0d] cannot be evaluated (division by zero)\nBreakpoint: Register\n", 0},
    };
    for (const Case& c : cases) {
        Loop p;
        p.run(c.list);
        p.run(c.command);
        std::string out = p.run("g");
        EXPECT_EQ(out.substr(0, out.find("total:")), c.report) << c.command;
        EXPECT_EQ(p.sim.run.totalCycles, c.cycles) << c.command;
        // The message belongs to that stop alone.
        p.run("r 0d 2");
        out = p.run("g ic=3");
        EXPECT_EQ(out.find("cannot be evaluated"), std::string::npos) << c.command << "\n" << out;
        EXPECT_EQ(lineAfter(out, "Breakpoint: "), "Instruction count") << c.command;
    }
}

TEST(BreakpointAdditions, ErrorsChangeNothing) {
    struct Case {
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"condition 3 [0c] 1", "          no such breakpoint\n"},
        {"condition 0 [0c] 1", "          no such breakpoint\n"},
        {"ignore", "      number?\n"},
        {"ignore x 1", "       number?\n"},
        {"condition R 1 [0c] 1", "            no such breakpoint\n"},
        {"condition 1 [0c 5", "            expression?\n"},
        {"condition 1 (3 5", "            expression?\n"},
        {"condition 1 [0c]", "                value?\n"},
        {"condition 1 [0c] 10000", "                 value?\n"},
        {"condition 1 [0c] zz", "                 value?\n"},
        {"ignore 1", "        number?\n"},
        {"ignore 1 -1", "         number?\n"},
        {"ignore 1 4294967296", "         number?\n"},
        {"logpoint 1 text", "           quote?\n"},
        {"logpoint 1 \"text", "                quote?\n"},
        {"logpoint 1 \"a {zz!} b\"", "              expression?\n"},
        {"logpoint 1 \"a {} b\"", "              expression?\n"},
        {"logpoint 1 \"a {w b\"", "              expression?\n"},
    };
    const std::string listing = "Sticky breakpoints ON\n0001          0002          \n";
    for (const Case& c : cases) {
        Loop p;
        p.run("b 1 2");
        EXPECT_EQ(p.run(c.line), c.output) << c.line;
        EXPECT_EQ(p.run("b"), listing) << c.line;
    }
}

// Entries without additions keep five to a line; one with additions stands alone with its lines
// under it. A new list of ranges brings none; the switch words keep them; each command without
// its argument takes its addition away.
TEST(BreakpointAdditions, TheListingShowsWhatEachEntryCarries) {
    Loop p;
    p.run("b 1 2 3 4 5 6,7 8");
    p.run("condition 3 [0c]+1 2a");
    p.run("ignore 3 7");
    EXPECT_EQ(p.run("logpoint 3 \"pass {[0c]}\""),
              "Sticky breakpoints ON\n"
              "0001          0002          \n"
              "0003          \n"
              "  condition 3 [0c]+1 002a\n"
              "  ignore 3 7\n"
              "  logpoint 3 \"pass {[0c]}\"\n"
              "0004          0005          0006 -> 0007  0008          \n");
    EXPECT_EQ(p.run("ignore 7 1"),
              "Sticky breakpoints ON\n"
              "0001          0002          \n"
              "0003          \n"
              "  condition 3 [0c]+1 002a\n"
              "  ignore 3 7\n"
              "  logpoint 3 \"pass {[0c]}\"\n"
              "0004          0005          0006 -> 0007  \n"
              "0008          \n"
              "  ignore 7 1\n");
    EXPECT_EQ(p.run("b off").rfind("Sticky breakpoints OFF\n0001          0002          \n0003          \n", 0), 0u);
    p.run("b on");
    p.run("condition 3");
    p.run("ignore 3 0");
    p.run("logpoint 3");
    EXPECT_EQ(p.run("ignore 7 0"),
              "Sticky breakpoints ON\n"
              "0001          0002          0003          0004          0005          \n"
              "0006 -> 0007  0008          \n");
    p.run("ignore 2 5");
    EXPECT_EQ(p.run("b 2 1"), "Sticky breakpoints ON\n0002          0001          \n");
    EXPECT_EQ(p.run("b 2 400"), "       out of range\nno sticky breakpoints\n");
}

// A range of the command itself stops whatever a sticky entry at the same address decides, and a
// sticky entry that passes leaves the run to the others.
TEST(BreakpointAdditions, OtherBreakpointsAtTheAddressStillStop) {
    Loop p;
    p.run("b 1 2");
    p.run("condition 1 [0c] 1000");
    p.run("condition 2 [0c] 3");
    p.run("g");
    EXPECT_EQ(p.sim.cpu.pc, 2);
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 3);
    EXPECT_EQ(p.sim.run.totalCycles, 1u + 2 * 3 + 1);
    // Off the goto at 2, the command's own range at 1 stops at once.
    p.run("continue 1");
    EXPECT_EQ(p.sim.cpu.pc, 1);
    EXPECT_EQ(p.sim.run.totalCycles, 1u + 2 * 3 + 1 + 2);
    // execute takes the sticky entries with their additions.
    p.run("condition 1");
    p.run("logpoint 1 \"at 1\"");
    EXPECT_EQ(p.run("ex 4").substr(0, 40), "at 1\nat 1\nBreakpoint: Instruction count\n");
}

// Asleep before the entry's address, the processor does not run the instruction there: a log
// point says nothing until it does, and a plain entry at the address still stops at once.
TEST(BreakpointAdditions, AsleepBeforeTheEntryNothingIsDecided) {
    Session s;
    resetInternal(s.sim);
    s.sim.cpu.program[0] = 0x0063;  // sleep
    s.run("b 1");
    s.run("logpoint 1 \"awake\"");
    std::string out = s.run("g ic=64");
    EXPECT_EQ(out.substr(0, out.find("total:")), "Breakpoint: Instruction count\n");
    EXPECT_TRUE(s.sim.cpu.sleeping);
    s.run("b 1 1");
    s.run("logpoint 1 \"awake\"");
    out = s.run("g ic=64");
    EXPECT_EQ(out.substr(0, out.find("total:")), "Breakpoint: Memory\n");
    EXPECT_EQ(s.sim.run.runCycles, 0u);
}

// The register list: R before the number. The decisions are taken at the access the entry would
// stop, its condition read before a write is done.
TEST_P(BothEngines, RegisterBreakpointsTakeTheSameAdditions) {
    Loop p(GetParam());
    p.run("regb w0c");
    EXPECT_EQ(p.run("condition R 1 [0c] 4"),
              "Reg breakpoints ON\nW  00c" + std::string(20, ' ') + "\n  condition R 1 [0c] 0004\n");
    std::string out = p.run("g");
    EXPECT_EQ(lineAfter(out, "Breakpoint: "), "Register") << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 4);
    EXPECT_EQ(p.sim.run.totalCycles, 1u + 4 * 3);

    // The clrf's write is the first: three passed over, the fourth (the third incf) stops.
    Loop q(GetParam());
    q.run("regb w0c");
    q.run("ignore r 1 3");
    out = q.run("g");
    EXPECT_EQ(lineAfter(out, "Breakpoint: "), "Register") << out;
    EXPECT_EQ(q.sim.run.totalCycles, 1u + 2 * 3);
    EXPECT_EQ(q.sim.cpu.regs[0x0C], 2);

    Loop r(GetParam());
    r.run("regb w0c");
    r.run("logpoint R 1 \"write at {cycles}\"");
    out = r.run("g ic=8");
    EXPECT_EQ(out.substr(0, out.find("total:")),
              "write at 00000000\nwrite at 00000001\nwrite at 00000004\nwrite at 00000007\n"
              "Breakpoint: Instruction count\n");
}

// An indirect write meets a range holding both INDF and its target in two forms: the entry
// decides once for the access.
TEST(BreakpointAdditions, AnAccessCountsOnceForAnEntry) {
    Session s;
    resetInternal(s.sim);
    const uint16_t words[] = {0x300C, 0x0084, 0x0080, 0x2802};  // movlw 0c; movwf 4; movwf 0; goto 2
    for (uint16_t at = 0; at < 4; ++at) s.sim.cpu.program[at] = words[at];
    s.run("regb w0,ff");
    s.run("ignore R 1 2");  // the write of FSR, then the first through INDF
    s.run("g");
    EXPECT_EQ(s.sim.cpu.pc, 2);
    EXPECT_EQ(s.sim.run.totalCycles, 5u);
}

}  // namespace
}  // namespace kestrel::test
