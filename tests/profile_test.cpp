// The execution profile and the coverage tracefile, on a program whose counts are known by hand:
// a loop of 10 inside a loop of 3 with a skip in every pass, and TMR0's interrupt arriving once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

const std::string fixture = "tests/fixtures/cod/profile/";

// Members are built in the order they are declared, so the scratch directory exists before the
// session starts and is removed only after the session has gone. The constructor body then copies
// the files in and chooses the engine before loading.
struct Program {
    ScratchDir dir;
    Session s;
    explicit Program(bool translate = true) {
        for (const char* name : {"loops.cod", "loops.hex", "loops.asm"}) copySource(fixture + name, name);
        s.sim.cpu.translate = translate;
        EXPECT_EQ(s.run("load loops.cod"), "");
    }
    // Runs to the label done, where the loops have ended.
    void runLoops() { s.run("g done"); }
};

// cycles leaves out the interrupt entry, which is kept apart under the address where the interrupt
// arrived. At 0x13, 15 passes of one cycle and 15 skips of two make 45, and the two entry cycles
// stand beside them, not in them.
struct Count {
    uint16_t address;
    uint64_t executions, cycles, interruptCycles;
};

// Counted by hand. The interrupt: TMR0 is written 0xC0 in cycle 8 and holds for three cycles, so it
// wraps in cycle 74, the first cycle of the BTFSS of the second outer pass's second inner pass
// (inner 9, odd: it skips), which takes the two entry cycles.
const std::vector<Count> byHand = {
    {0x00, 1, 2, 0},                       // goto main
    {0x04, 1, 1, 0},  {0x05, 1, 1, 0},  {0x06, 1, 2, 0},  // isr: incf, bcf, retfie
    {0x07, 1, 1, 0},  {0x08, 1, 1, 0},  {0x09, 1, 1, 0},  {0x0A, 1, 1, 0}, {0x0B, 1, 1, 0},
    {0x0C, 1, 1, 0},  {0x0D, 1, 1, 0},  {0x0E, 1, 1, 0},  {0x0F, 1, 1, 0}, {0x10, 1, 1, 0},
    {0x11, 3, 3, 0},  {0x12, 3, 3, 0},     // outer_loop: movlw, movwf
    {0x13, 30, 45, 2},                     // btfss: skips 15 times (inner odd)
    {0x14, 15, 15, 0},                     // nop
    {0x15, 30, 33, 0},                     // decfsz inner: skips 3 times
    {0x16, 27, 54, 0},                     // goto inner_loop
    {0x17, 3, 4, 0},                       // decfsz outer: skips once
    {0x18, 2, 4, 0},                       // goto outer_loop
};

class ProfileTiers : public ::testing::TestWithParam<bool> {};

TEST_P(ProfileTiers, CountsEveryAddressAsCountedByHand) {
    Program p(GetParam());
    // Counting is off in a new session, so it has to be switched on before the run; cycles that
    // pass while it is off are not made up later.
    p.s.run("profile on");
    p.runLoops();
    const ExecutionProfile& profile = p.s.sim.profile;
    std::vector<Count> counted;
    // The scan goes up through the addresses, which gives the same order as byHand and lets the
    // two lists be compared index by index. An address that should not have run shows up as an
    // additional entry.
    for (uint16_t a = 0; a < programWords; ++a)
        if (profile.executions[a] != 0 || profile.interruptCycles[a] != 0)
            counted.push_back({a, profile.executions[a], profile.cycles[a], profile.interruptCycles[a]});
    // This has to be an ASSERT: with a shorter list the loop below would index past the end of
    // counted.
    ASSERT_EQ(counted.size(), byHand.size());
    for (size_t i = 0; i < byHand.size(); ++i) {
        SCOPED_TRACE(byHand[i].address);
        EXPECT_EQ(counted[i].address, byHand[i].address);
        EXPECT_EQ(counted[i].executions, byHand[i].executions);
        EXPECT_EQ(counted[i].cycles, byHand[i].cycles);
        EXPECT_EQ(counted[i].interruptCycles, byHand[i].interruptCycles);
    }
    EXPECT_EQ(profile.sleepCycles, 0u);
    EXPECT_EQ(p.s.sim.run.totalCycles, 179u);  // 177 of the instructions, 2 of the interrupt entry
}

INSTANTIATE_TEST_SUITE_P(Engines, ProfileTiers, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Translated" : "Interpreter";
                         });

// Share is taken over cycles and entry cycles together: (45 + 2) / 179 = 26.3%. Skipped equals
// cycles less executions for the skip instructions, as 33 - 30 = 3. Rows with equal cycles come in
// address order, so the two of 22 that are cut off are the last one-cycle instructions of main,
// 000F and 0010.
TEST(Profile, ReportsByAddressRoutineAndLine) {
    Program p;
    p.s.run("profile on");
    p.runLoops();
    EXPECT_EQ(p.s.run("profile"),
              "Profile ON: 179 cycles counted, 2 of them interrupt entries, 0 asleep\n"
              "The 20 of 22 with the most cycles:\n"
              "Addr  Label+offset         Source               Executions      Cycles  Int.entry  Share  Skipped\n"
              "0016  inner_loop+3         loops.asm:40                 27          54          0  30.2%\n"
              "0013  inner_loop           loops.asm:37                 30          45          2  26.3%  15\n"
              "0015  inner_loop+2         loops.asm:39                 30          33          0  18.4%  3\n"
              "0014  inner_loop+1         loops.asm:38                 15          15          0   8.4%\n"
              "0017  inner_loop+4         loops.asm:41                  3           4          0   2.2%  1\n"
              "0018  inner_loop+5         loops.asm:42                  2           4          0   2.2%\n"
              "0011  outer_loop           loops.asm:34                  3           3          0   1.7%\n"
              "0012  outer_loop+1         loops.asm:35                  3           3          0   1.7%\n"
              "0000                       loops.asm:14                  1           2          0   1.1%\n"
              "0006  isr+2                loops.asm:20                  1           2          0   1.1%\n"
              "0004  isr                  loops.asm:18                  1           1          0   0.6%\n"
              "0005  isr+1                loops.asm:19                  1           1          0   0.6%\n"
              "0007  main                 loops.asm:23                  1           1          0   0.6%\n"
              "0008  main+1               loops.asm:24                  1           1          0   0.6%\n"
              "0009  main+2               loops.asm:25                  1           1          0   0.6%\n"
              "000A  main+3               loops.asm:26                  1           1          0   0.6%\n"
              "000B  main+4               loops.asm:27                  1           1          0   0.6%\n"
              "000C  main+5               loops.asm:28                  1           1          0   0.6%\n"
              "000D  main+6               loops.asm:29                  1           1          0   0.6%\n"
              "000E  main+7               loops.asm:30                  1           1          0   0.6%\n");
    // A routine reaches from its label to the next one, so inner_loop also takes in the outer
    // loop's decfsz and goto: 30 + 15 + 30 + 27 + 3 + 2 = 107 executions. The goto at address 0
    // has no label before it and gets a row of its own.
    EXPECT_EQ(p.s.run("profile labels"),
              "Profile ON: 179 cycles counted, 2 of them interrupt entries, 0 asleep\n"
              "Routine                          Executions      Cycles  Int.entry  Share\n"
              "inner_loop                              107         155          2  87.7%\n"
              "main                                     10          10          0   5.6%\n"
              "outer_loop                                6           6          0   3.4%\n"
              "isr                                       3           4          0   2.2%\n"
              "(before any label)                        1           2          0   1.1%\n");
    std::string lines = p.s.run("profile lines");
    // Cutting at the fourth row's source name compares the headings and the three busiest lines
    // only.
    EXPECT_EQ(lines.substr(0, lines.find("loops.asm:38")),
              "Profile ON: 179 cycles counted, 2 of them interrupt entries, 0 asleep\n"
              "The 20 of 22 with the most cycles:\n"
              "Source                           Executions      Cycles  Int.entry  Share\n"
              "loops.asm:40                             27          54          0  30.2%\n"
              "loops.asm:37                             30          45          2  26.3%\n"
              "loops.asm:39                             30          33          0  18.4%\n");
}

TEST(Profile, OffKeepsClearZeroesResetKeepsLoadClears) {
    Program p;
    EXPECT_EQ(p.s.run("profile"),
              "Profile OFF: 0 cycles counted, 0 of them interrupt entries, 0 asleep\nNo instruction counted\n");
    EXPECT_EQ(p.s.run("profile on"), "Profile ON\n");
    p.runLoops();
    EXPECT_EQ(p.s.run("profile off"), "Profile OFF, the counts kept\n");
    // The reset takes the program back to its start so that it can run to done a second time; the
    // counts of the first run must outlast it.
    p.s.run("reset");
    p.runLoops();  // not counted
    const char* headline = "Profile OFF: 179 cycles counted, 2 of them interrupt entries, 0 asleep\n";
    // 70 characters are the headline without its line end, so the table below it is not compared
    // here.
    EXPECT_EQ(p.s.run("profile labels").substr(0, 70), std::string(headline).substr(0, 70));
    EXPECT_EQ(p.s.sim.profile.executions[0x13], 30u);
    // A load clears the counts even while counting is off, since they belong to the addresses of
    // the program before it.
    p.s.run("load loops.cod");
    EXPECT_EQ(p.s.sim.profile.executions[0x13], 0u);
    p.s.run("profile on");
    p.runLoops();
    EXPECT_EQ(p.s.sim.profile.executions[0x13], 30u);  // counting stays on across a load
    EXPECT_EQ(p.s.run("profile clear"), "Profile ON, the counts cleared\n");
    EXPECT_EQ(p.s.sim.profile.cycles[0x13], 0u);
    EXPECT_EQ(p.s.run("profile lines"),
              "Profile ON: 0 cycles counted, 0 of them interrupt entries, 0 asleep\nNo instruction counted\n");
}

// The message stands under the start of the word that was not understood: column 8 for onn, column
// 11 for off. The whole line is refused, so the valid on before off must not take effect, which
// the check of the flag shows.
TEST(Profile, WrongWordsAreRefused) {
    Program p;
    EXPECT_EQ(p.s.run("profile onn"), "        syntax?\n");
    EXPECT_EQ(p.s.run("profile on off"), "           syntax?\n");
    EXPECT_FALSE(p.s.sim.profile.on);
    // Only the whole name selects the command.
    EXPECT_EQ(p.s.run("profil"), "      command?\n");
    EXPECT_EQ(p.s.run("coverag x"), "        command?\n");
}

// The tracefile expected for the loops run to done, with the source file's absolute path.
std::string expectedTracefile() {
    // The path comes from the current directory at the time of the call, so this must be called
    // while that is still the directory loops.asm was copied to.
    std::string text = "TN:\nSF:" + (fs::current_path() / "loops.asm").lexically_normal().string() + "\n";
    // These are the instructions that run once: the goto at address 0, three in isr and ten in
    // main.
    for (int line : {14, 18, 19, 20, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}) text += "DA:" + std::to_string(line) + ",1\n";
    text +=
        "DA:34,3\nDA:35,3\nDA:37,30\nDA:38,15\nDA:39,30\nDA:40,27\nDA:41,3\nDA:42,2\nDA:44,0\n"
        "BRDA:37,0,0,15\nBRDA:37,0,1,15\nBRDA:39,0,0,27\nBRDA:39,0,1,3\nBRDA:41,0,0,2\nBRDA:41,0,1,1\n"
        "BRF:6\nBRH:6\nLF:23\nLH:22\nend_of_record\n";
    return text;
}

TEST(Coverage, WritesTheTracefileOfTheCounts) {
    Program p;
    p.s.run("profile on");
    p.runLoops();
    EXPECT_EQ(p.s.run("coverage loops.info"), "Coverage written to loops.info: 22 of 23 lines, 6 of 6 branches\n");
    EXPECT_EQ(readFile("loops.info"), expectedTracefile());
}

TEST(Coverage, ASkipThatNeverRanHasNoCountsAndAProgramWithoutLinesNoFile) {
    Program p;
    EXPECT_EQ(p.s.run("coverage none.info"), "Coverage written to none.info: 0 of 23 lines, 0 of 6 branches\n");
    std::string text = readFile("none.info");
    EXPECT_NE(text.find("DA:37,0\n"), std::string::npos);
    // A dash means the instruction itself was never reached, whereas a 0 would mean it ran without
    // taking that branch. Both branches still count in BRF.
    EXPECT_NE(text.find("BRDA:37,0,0,-\nBRDA:37,0,1,-\n"), std::string::npos);
    EXPECT_NE(text.find("BRF:6\nBRH:0\nLF:23\nLH:0\n"), std::string::npos);
    p.s.run("load loops.hex");
    EXPECT_EQ(p.s.run("coverage hex.info"), "no source lines in the program: no coverage written\n");
    EXPECT_FALSE(fs::exists("hex.info"));
    // Nor is a file that is there asked about, or touched.
    EXPECT_EQ(p.s.run("coverage loops.asm"), "no source lines in the program: no coverage written\n");
    // Comparing with the fixture proves that the refusal comes before the output file is opened,
    // as opening it for writing would have emptied the source.
    EXPECT_EQ(readFile("loops.asm"), sourceFile(fixture + "loops.asm"));
    EXPECT_EQ(p.s.run("coverage"), "        name?\n");
}

TEST(Coverage, GenhtmlRendersTheTracefileWithoutAWarning) {
    // genhtml is an external tool, so its absence skips the test and does not fail it.
    if (std::system("command -v genhtml >/dev/null 2>&1") != 0) GTEST_SKIP() << "genhtml (package lcov) is not installed";
    Program p;
    p.s.run("profile on");
    p.runLoops();
    p.s.run("coverage loops.info");
    ASSERT_EQ(std::system("genhtml --branch-coverage -q -o html loops.info > genhtml.out 2>&1"), 0)
        << readFile("genhtml.out");
    std::string out = readFile("genhtml.out");
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    // Leaving out the first letter matches both error and Error.
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists("html/index.html"));
}

// args is taken by value because argv needs writable characters; the pointers into its strings
// stay valid until runKestrel returns. The program name goes first, as in a real command line, so
// the options start at index 1.
int start(Session& s, std::vector<std::string> args) {
    std::vector<char*> argv;
    static char program[] = "kestrel";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    return runKestrel(s.sim, static_cast<int>(argv.size()), argv.data());
}

TEST(Coverage, TheStartUpOptionProfilesFromTheStartAndWritesAtTheEnd) {
    ScratchDir dir;
    // Program is not used here, as its constructor would load loops.cod itself, and the loading is
    // the start-up's work in this test.
    for (const char* name : {"loops.cod", "loops.hex", "loops.asm"}) copySource(fixture + name, name);
    {
        Session s;
        // The input must be queued before start, which returns only when the session ends. No
        // profile or coverage command is among the lines, so the tracefile can come only from the
        // option.
        s.platform.queueLine("g done");
        s.platform.queueLine("quit");
        EXPECT_EQ(start(s, {"--coverage", "run.info", "loops.cod"}), 0);
        EXPECT_EQ(readFile("run.info"), expectedTracefile());
    }
    {
        Session s;  // a program without source lines: said, and the session fails
        s.platform.queueLine("quit");
        EXPECT_EQ(start(s, {"--coverage", "hex.info", "loops.hex"}), 1);
        EXPECT_NE(s.platform.transcript().find("no source lines in the program: no coverage written\n"), std::string::npos);
        EXPECT_FALSE(fs::exists("hex.info"));
    }
    {
        // Both starts fail on the option itself and give 2, unlike the 1 of a session that ran but
        // had no coverage to write. They share one session, so its transcript is searched for each
        // message and not compared whole.
        Session s;
        EXPECT_EQ(start(s, {"--coverage", "no/such/dir/x.info", "loops.cod"}), 2);
        EXPECT_NE(s.platform.transcript().find("cannot create coverage file no/such/dir/x.info"), std::string::npos);
        EXPECT_EQ(start(s, {"loops.cod", "--coverage"}), 2);
        EXPECT_NE(s.platform.transcript().find("--coverage needs a file name"), std::string::npos);
    }
}

}  // namespace
}  // namespace kestrel::test
