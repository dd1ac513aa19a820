// The vcd command and --vcd: the pins recorded in Value Change Dump format, read back as text and
// by an independent reader (sigrok-cli) when it is installed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "periph/port_keys.h"
#include "recorded_runs.h"
#include "session.h"
#include "shell/commands.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

std::string example(const char* name) { return std::string(KESTREL_SOURCE_DIR "/examples/") + name; }

// The file with its date line (the second) left out.
std::string withoutDate(const std::string& text) {
    size_t first = text.find('\n'), second = text.find('\n', first + 1);
    if (first != 0 && text.compare(0, first, "$date") == 0 && second != std::string::npos)
        return text.substr(0, first + 1) + text.substr(second + 1);
    return "no date line: " + text;
}

const char* const header =
    "$date\n"
    "$end\n"
    "$version\n"
    "  Kestrel " KESTREL_VERSION "\n"
    "$end\n"
    "$comment\n"
    "  PIC16F84A pins as the chip sees them (an output its latch, an input its input bit);\n"
    "  TRISxn is the direction, 1 for an input\n"
    "$end\n"
    "$timescale 1 ns $end\n"
    "$scope module pic16f84a $end\n"
    "$var wire 1 A RA0 $end\n$var wire 1 B RA1 $end\n$var wire 1 C RA2 $end\n$var wire 1 D RA3 $end\n"
    "$var wire 1 E RA4 $end\n$var wire 1 F MCLR $end\n$var wire 1 G RB0 $end\n$var wire 1 H RB1 $end\n"
    "$var wire 1 I RB2 $end\n$var wire 1 J RB3 $end\n$var wire 1 K RB4 $end\n$var wire 1 L RB5 $end\n"
    "$var wire 1 M RB6 $end\n$var wire 1 N RB7 $end\n"
    "$var wire 1 a TRISA0 $end\n$var wire 1 b TRISA1 $end\n$var wire 1 c TRISA2 $end\n"
    "$var wire 1 d TRISA3 $end\n$var wire 1 e TRISA4 $end\n"
    "$var wire 1 f TRISB0 $end\n$var wire 1 g TRISB1 $end\n$var wire 1 h TRISB2 $end\n"
    "$var wire 1 i TRISB3 $end\n$var wire 1 j TRISB4 $end\n$var wire 1 k TRISB5 $end\n"
    "$var wire 1 l TRISB6 $end\n$var wire 1 m TRISB7 $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n";

// After the reset: every pin an input and low, MCLR high.
const char* const resetValues =
    "$dumpvars\n0A\n0B\n0C\n0D\n0E\n1F\n0G\n0H\n0I\n0J\n0K\n0L\n0M\n0N\n"
    "1a\n1b\n1c\n1d\n1e\n1f\n1g\n1h\n1i\n1j\n1k\n1l\n1m\n$end\n";

// RB0 an output, toggled by BSF and BCF: high for one cycle, low for three.
void loadToggler(Session& s) {
    const uint16_t words[] = {
        0x1683,  // bsf   STATUS,RP0
        0x30FE,  // movlw 0xFE
        0x0086,  // movwf TRISB     RB0 an output at cycle 2
        0x1283,  // bcf   STATUS,RP0
        0x1406,  // loop: bsf PORTB,0
        0x1006,  //       bcf PORTB,0
        0x2804,  //       goto loop
    };
    for (uint16_t a = 0; a < 7; ++a) s.sim.cpu.program[a] = words[a];
}

class Vcd : public ::testing::Test {
protected:
    TempDir temp;
    Session s;
    std::string file = temp.name("pins.vcd");
    void SetUp() override { resetInternal(s.sim); }
};

// Each change is stamped with the cycle count of the instruction that made it, at the clock
// frequency of the time: 200 ns a cycle at 20 MHz, 1 us at 4 MHz. An input shows its input bit, an
// output its latch; a reset puts the directions back and time goes on from where it was.
TEST_F(Vcd, RecordsEveryChangeAtItsCycle) {
    loadToggler(s);
    EXPECT_EQ(s.run("vcd " + file), "VCD recording to " + file + "\n");
    s.run("setports b1=1 b0=1");  // RB0 is still an input: its input bit shows
    s.run("execute 9");           // cycles 0-9 at 20 MHz
    s.run("frequency 4M");
    s.run("execute 4");  // cycles 10-13 at 4 MHz: from 2 us on, 1 us each
    s.run("reset");
    EXPECT_EQ(s.run("vcd off"), "VCD recording OFF\n");
    std::string expected = std::string(header) +
                           "#0\n" + resetValues +
                           "1G\n1H\n"        // setports
                           "#400\n0G\n0f\n"  // TRISB: RB0 an output, its latch 0
                           "#800\n1G\n#1000\n0G\n#1600\n1G\n"
                           "#1800\n0G\n#4800\n1G\n"  // at 4 MHz from 1.8 us on
                           "#5800\n1f\n"              // the reset: an input again, still high
                           "0G\n0H\n";                // the pins' reset levels
    EXPECT_EQ(withoutDate(temp.read("pins.vcd")), expected);
}

// Stamps of every length: the recording's time goes on from the cycle count when it starts, and
// a change can carry a stamp past a power of ten.
TEST_F(Vcd, LongTimeStamps) {
    struct Case {
        uint64_t cycles;
        const char* stamp;
    } cases[] = {
        {499'999, "#99999800\n"},
        {500'000, "#100000000\n"},
        {500'000'005'000, "#100000001000000\n"},
        {50'000'000'000'000, "#10000000000000000\n"},
        {92'233'720'368'547'758, "#18446744073709551600\n"},
    };
    for (const Case& c : cases) {
        s.sim.run.totalCycles = c.cycles;
        s.run("vcd " + file);
        s.run("vcd off");
        EXPECT_EQ(withoutDate(temp.read("pins.vcd")), std::string(header) + c.stamp + resetValues) << c.cycles;
    }
    loadToggler(s);
    s.sim.run.totalCycles = 499'999'999;
    s.run("vcd " + file);
    s.run("execute 9");
    s.run("vcd off");
    EXPECT_EQ(withoutDate(temp.read("pins.vcd")), std::string(header) + "#99999999800\n" + resetValues +
                                                      "#100000000200\n0f\n#100000000600\n1G\n#100000000800\n0G\n"
                                                      "#100000001400\n1G\n#100000001600\n");
}

TEST_F(Vcd, StateAndErrors) {
    EXPECT_EQ(s.run("vcd"), "VCD recording OFF\n");
    EXPECT_EQ(s.run("vcd OFF"), "VCD recording OFF\n");
    EXPECT_EQ(s.run("vcd " + temp.name("none/pins.vcd")), "unable to create " + temp.name("none/pins.vcd") + "\n");
    EXPECT_EQ(s.run("vcd /dev/null"), "unable to create /dev/null\n");
    EXPECT_EQ(s.sim.pinWatchers & pinWatch::Vcd, 0u);
    s.run("vcd " + file);
    EXPECT_EQ(s.run("vcd"), "VCD recording to " + file + "\n");
    EXPECT_NE(s.sim.pinWatchers & pinWatch::Vcd, 0u);
    // A second file ends the first recording, which stays complete.
    std::string second = temp.name("second.vcd");
    EXPECT_EQ(s.run("vcd " + second), "VCD recording to " + second + "\n");
    EXPECT_EQ(withoutDate(temp.read("pins.vcd")), std::string(header) + "#0\n" + resetValues);
    EXPECT_EQ(s.run("vcd Off"), "VCD recording OFF\n");
    EXPECT_EQ(s.sim.pinWatchers & pinWatch::Vcd, 0u);
}

// A file that is not a recording (a program, a picfile) is replaced only when the user says so; a
// recording is replaced as it is.
TEST_F(Vcd, AFileThatIsNoRecordingIsReplacedOnlyWhenAsked) {
    const std::string program = ":00000001FF\n";
    std::string hex = temp.file("prog.hex", program);
    std::string question = hex + " already exists. Overwrite it (Y/N)? ";
    for (const char* answer : {"n", "", " x"}) {
        EXPECT_EQ(s.transcript("vcd " + hex + "\n" + answer), ">vcd " + hex + "\n" + question + answer + "\n>\n");
        EXPECT_EQ(temp.read("prog.hex"), program);
        EXPECT_EQ(s.sim.pinWatchers & pinWatch::Vcd, 0u);
    }
    // Refused, a recording in progress goes on.
    s.run("vcd " + file);
    s.transcript("vcd " + hex + "\nn");
    EXPECT_EQ(s.run("vcd"), "VCD recording to " + file + "\n");
    EXPECT_EQ(s.transcript("vcd " + hex + "\ny"), ">vcd " + hex + "\n" + question + "y\nVCD recording to " + hex + "\n>\n");
    s.run("vcd off");
    EXPECT_EQ(withoutDate(temp.read("prog.hex")), std::string(header) + "#0\n" + resetValues);
    // Recordings, this program's or another's, are not asked about.
    for (const char* old : {"\n  $comment another recorder $end\n", "$timescale 1ps $end\n"}) {
        std::string recording = temp.file("old.vcd", old);
        EXPECT_EQ(s.run("vcd " + recording), "VCD recording to " + recording + "\n");
        s.run("vcd off");
    }
}

// --vcd records from the state after the start-up reset and load; the end of the input closes
// the file with the time reached.
TEST_F(Vcd, StartUpOptionAndEndOfInput) {
    std::string program = "kestrel", option = "--vcd", hex = example("blink.hex");
    char* argv[] = {program.data(), option.data(), file.data(), hex.data()};
    s.platform.queueLine("execute 64");
    runKestrel(s.sim, 4, argv);
    // Port B becomes all outputs at cycle 1, RB0 goes high at cycle 5, and the last instruction
    // ends at cycle 101.
    EXPECT_EQ(withoutDate(temp.read("pins.vcd")), std::string(header) + "#0\n" + resetValues +
                                                      "#200\n0f\n0g\n0h\n0i\n0j\n0k\n0l\n0m\n#1000\n1G\n#20200\n");
}

// The recording is the one the pin-change stages write at every port write (the port display,
// which names no pins, sends every write to them) whichever engine runs the program, however the
// runs are cut (each ending between a change and the moment it is recorded), when the pin log
// fills inside a run (a ring of a few entries, and the toggler's 13 000 changes in one run), with
// an input driven by a stimulus, and after back.
TEST_F(Vcd, TheStagesRecordingFromEveryEngineAndEveryCut) {
    const std::string wave = temp.file("wave.stm", recordedRuns::wave);
    struct Case {
        const char* name;
        bool stages, translate, perCycle, history;
        uint32_t logEntries;  // 0: the whole ring
        std::vector<std::string> runs;
    };
    using recordedRuns::back, recordedRuns::cut, recordedRuns::whole;
    const Case cases[] = {
        {"stages", true, true, false, false, 0, whole},
        {"translated", false, true, false, false, 0, whole},
        {"interpreted", false, false, false, false, 0, whole},
        {"per cycle", false, true, true, false, 0, whole},
        {"stages, cut", true, true, false, false, 0, cut},
        {"translated, cut, a ring of 3", false, true, false, false, 3, cut},
        {"interpreted, cut, a ring of 1", false, false, false, false, 1, cut},
        {"stages, back", true, true, false, true, 0, back},
        {"translated, back", false, true, false, true, 0, back},
        {"interpreted, back, a ring of 2", false, false, false, true, 2, back},
    };
    std::string expected[3];
    for (const Case& c : cases) {
        resetInternal(s.sim);
        loadToggler(s);
        s.sim.cpu.translate = c.translate;
        s.sim.cpu.quietWindowOff = c.perCycle;
        s.sim.ports.showPortStatus = c.stages;
        updatePortDisplayMasks(s.sim);
        s.run(c.history ? "history on" : "history off");
        s.run("stimulus " + wave);
        s.run("vcd " + file);
        s.sim.cpu.pinLogSize = c.logEntries != 0 ? c.logEntries : Machine::pinLogLength;
        for (const std::string& run : c.runs) s.run(run);
        s.run("vcd off");
        const std::string text = withoutDate(temp.read("pins.vcd"));
        std::string& reference = expected[c.history ? 2 : c.runs == cut ? 1 : 0];
        if (reference.empty()) reference = text;
        EXPECT_EQ(text, reference) << c.name;
    }
    s.sim.ports.showPortStatus = false;
    updatePortDisplayMasks(s.sim);
    // Both pins move: RB0 twice in four cycles, RB1 with the stimulus; back leaves its note.
    EXPECT_GT(expected[0].size(), 100000u);
    EXPECT_NE(expected[0].find("\n1H\n"), std::string::npos);
    EXPECT_EQ(expected[0], expected[1]);
    EXPECT_NE(expected[2].find("$comment back to cycle"), std::string::npos);
}

// A write that fails (here past a file-size limit) ends the recording where the run ends, saying so.
TEST_F(Vcd, AFailedWriteEndsTheRecording) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    s.run("vcd " + file);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    loadToggler(s);
    std::string out = s.run("execute 100000");  // some 160 000 changes
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(out.starts_with("Cannot write to " + file + ": VCD recording OFF\n")) << out;
    EXPECT_EQ(s.run("vcd"), "VCD recording OFF\n");
    EXPECT_EQ(s.sim.pinWatchers & pinWatch::Vcd, 0u);
}

bool haveSigrok() { return std::system("sigrok-cli --version >/dev/null 2>&1") == 0; }

// What sigrok-cli makes of the file: its own dump of the changes, with its own identifiers.
std::string sigrokRead(const std::string& input, const std::string& file, const std::string& arguments) {
    std::string command = "sigrok-cli -I " + input + " -i '" + file + "' " + arguments + " 2>&1";
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The blink example toggles RB0 every 12 345 cycles (movlw, xorwf, call, the delay of 12 339
// cycles and goto), the first time at cycle 5; at 20 MHz a cycle is 200 ns.
TEST_F(Vcd, AnIndependentReaderSeesTheBlinkExample) {
    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    s.run("load " + example("blink.cod"));
    s.run("vcd " + file);
    s.run("execute 9C40");  // 40 000 cycles, one more for the last goto
    s.run("vcd off");
    std::string out = sigrokRead("vcd", file, "-O vcd");
    size_t changes = out.find("#0 ");
    ASSERT_NE(changes, std::string::npos) << out;
    EXPECT_EQ(out.substr(changes),
              "#0 0! 0\" 0# 0$ 0% 1& 0' 0( 0) 0* 0+ 0, 0- 0. 1/ 10 11 12 13 14 15 16 17 18 19 1: 1;\n"
              "#200 04 05 06 07 08 09 0: 0;\n"
              "#1000 1'\n"
              "#2470000 0'\n"
              "#4939000 1'\n"
              "#7408000 0'\n"
              "#8000200\n");
    EXPECT_NE(out.find("$var wire 1 ' RB0 $end"), std::string::npos) << out;
}

// The greeting example at 4 MHz sends 9600 baud on RB1; sigrok-cli's UART decoder reads it back
// from the recorded pin.
TEST_F(Vcd, TheUartDecoderReadsTheGreeting) {
    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    s.run("load " + example("uart_hello.hex"));
    s.run("frequency 4M");
    s.run("vcd " + file);
    s.run("execute 7530");  // 30 000 cycles: 30 ms
    s.run("vcd off");
    // At a sample every microsecond a bit is 104 samples, and the decoder needs no more.
    std::string out = sigrokRead("vcd:downsample=1000", file, "-P uart:rx=RB1:baudrate=9600 -A uart=rx-data");
    std::string text;
    for (size_t at = 0; (at = out.find("uart-1: ", at)) != std::string::npos; at += 10)
        text += static_cast<char>(std::strtol(out.substr(at + 8, 2).c_str(), nullptr, 16));
    EXPECT_EQ(text, "Hello from the PIC16F84A!\r\n") << out;
}

}  // namespace
}  // namespace kestrel::test
