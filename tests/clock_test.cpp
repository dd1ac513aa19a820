// The frequency and throttle commands and what follows the clock frequency.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

namespace kestrel::test {
namespace {

std::string errorAt(size_t column, const char* text) { return std::string(column, ' ') + text + "\n"; }

TEST(Frequency, SetsAndShows) {
    struct Case { const char* argument; const char* shown; };
    const Case cases[] = {
        {"4M", "CPU frequency 4000000 (4.000 MHz)\n"},
        {"4 mhz", "CPU frequency 4000000 (4.000 MHz)\n"},
        {"4MHZ", "CPU frequency 4000000 (4.000 MHz)\n"},
        {"20000000", "CPU frequency 20000000 (20.000 MHz)\n"},
        {"1000001", "CPU frequency 1000001 (1.000 MHz)\n"},
        // Exactly one million is not above one million.
        {"1000000", "CPU frequency 1000000 (1000.000 KHz)\n"},
        {"32.768k", "CPU frequency 32768 (32.768 KHz)\n"},
        {"32000", "CPU frequency 32000 (32.000 KHz)\n"},
        {"3,6864MHz", "CPU frequency 3686400 (3.686 MHz)\n"},
        {"32K", "CPU frequency 32768 (32.768 KHz)\n"},
        // The product is exact, so a decimal fraction does not end one below.
        {"4.194304M", "CPU frequency 4194304 (4.194 MHz)\n"},
        {"4000000.9", "CPU frequency 4000000 (4.000 MHz)\n"},
    };
    for (const Case& c : cases) {
        Session s;
        std::string line = std::string("frequency ") + c.argument;
        EXPECT_EQ(s.run(line), "") << line;
        EXPECT_EQ(s.run("frequency"), c.shown) << line;
    }
}

TEST(Frequency, ErrorsLeaveTheFrequency) {
    struct Case { const char* line; std::string error; };
    const Case cases[] = {
        {"frequency 4000000 hz", errorAt(19, "syntax?")},
        {"frequency 4Mhzz", errorAt(12, "syntax?")},
        {"frequency 4kilo", errorAt(12, "syntax?")},
        {"frequency 10K", errorAt(13, "get real...")},  // 10 240 Hz
        {"frequency 31999", errorAt(15, "get real...")},
        {"frequency 20000001", errorAt(18, "get real...")},
        {"frequency 25M", errorAt(13, "get real...")},
        {"frequency 99999999999999999999999", errorAt(33, "get real...")},
        {"frequency M", errorAt(11, "get real...")},
        {"frequency 10.5x", errorAt(15, "get real...")},  // an unknown multiplier counts 1: 10 Hz
        {"frequency ,", errorAt(11, "get real...")},
        // A second decimal point makes the number malformed, as letters do.
        {"frequency abc", errorAt(11, "syntax?")},
        {"frequency 1.2.3M", errorAt(13, "syntax?")},
        {"frequency 4,5.6M", errorAt(13, "syntax?")},
        {"frequency 4..M", errorAt(12, "syntax?")},
    };
    for (const Case& c : cases) {
        Session s;
        s.run("frequency 4M");
        EXPECT_EQ(s.run(c.line), c.error) << c.line;
        EXPECT_EQ(s.sim.clockFrequency, 4000000u) << c.line;
        EXPECT_EQ(~s.sim.cpu.wdtPreload, 18000u) << c.line;
    }
}

// The soft UART needs 16 clocks per bit on each configured side.
TEST(Frequency, TooSlowForTheSoftUart) {
    for (const char* uart : {"softuart b1 9600 8n1", "softuart b1 300 8n1 b0 9600 8n1"}) {
        Session s;
        s.run(uart);
        EXPECT_EQ(s.run("frequency 150k"), errorAt(14, "frequency too slow for SoftUart")) << uart;
        EXPECT_EQ(s.sim.clockFrequency, 20000000u);
        EXPECT_EQ(s.run("frequency 153600"), "") << uart;  // 9600 exactly
        EXPECT_EQ(s.sim.clockFrequency, 153600u);
    }
}

TEST(Frequency, SoftUartBitPeriodsFollow) {
    Session s;
    s.run("softuart b1 9600 8n1 b0 2400 8n1");
    s.run("frequency 4M");
    EXPECT_EQ(s.sim.softUart.tx.bitPeriod, 104);
    EXPECT_EQ(s.sim.softUart.rx.bitPeriod, 416);
}

// The watchdog counts the instruction cycles of 18 ms; after reset its prescaler ratio is 128.
TEST(Frequency, WatchdogPeriodFollows) {
    struct Case { const char* frequency; uint32_t cycles; const char* delta; };
    const Case cases[] = {
        {"frequency 4M", 18000, "delta: ic=00232880"},    // 18 001 x 128
        {"frequency 20M", 0xFFFF, "delta: ic=00800000"},  // capped: 65 536 x 128
        {"frequency 32000", 144, "delta: ic=00004880"},   // 145 x 128
    };
    for (const Case& c : cases) {
        Session s;
        s.run(c.frequency);
        EXPECT_EQ(~s.sim.cpu.wdtPreload, c.cycles) << c.frequency;
        s.run("reset");
        std::string out = s.run("go");
        EXPECT_TRUE(out.starts_with("Breakpoint: Watchdog")) << out;
        EXPECT_NE(out.find(c.delta), std::string::npos) << c.frequency << "\n" << out;
    }
}

// A change of the frequency or of the chip model while the watchdog runs keeps the part of its
// period already gone; with the chip model on the period is 18 ms at 20 MHz too. After the reset
// the prescaler gives the watchdog 1:128, and half of the 20 MHz period is 400000 cycles.
TEST(Frequency, RunningWatchdogKeepsThePartOfItsPeriodGone) {
    struct Case { const char* lines; const char* delta; };
    const Case cases[] = {
        {"frequency 4M", "00232880"},                        // 18 001 x 128: all of it to come
        {"g ic=400000\nfrequency 4M", "00119480"},          // 9 001 of 18 001 increments left
        {"chipmodel on", "00AFC880"},                        // 90 001 x 128
        {"g ic=400000\nchipmodel on", "0057E480"},          // 45 001 of 90 001 left
        {"frequency 4M\nchipmodel on\nfrequency 20M", "00AFC880"},
        {"chipmodel on\nchipmodel off", "00800000"},        // 65 536 x 128 again
    };
    for (const Case& c : cases) {
        Session s;
        s.run("reset");
        s.sim.cpu.program[0] = 0x2800;  // goto 0
        s.transcript(c.lines);
        std::string out = s.run("go");
        EXPECT_TRUE(out.starts_with("Breakpoint: Watchdog expired\n")) << c.lines << "\n" << out;
        EXPECT_NE(out.find(std::string("delta: ic=") + c.delta), std::string::npos) << c.lines << "\n" << out;
    }
}

// An EEPROM write lasts the cycles of 4 ms.
TEST(Frequency, EepromWriteTimeFollows) {
    struct Case { const char* frequency; const char* cycles; };
    const Case cases[] = {{"frequency 4M", "F9E"}, {"frequency 20M", "4E1E"}};
    constexpr uint16_t unlock[] = {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488, 0x2807};
    for (const Case& c : cases) {
        Session s;
        s.run(c.frequency);
        for (uint16_t a = 0; a < 8; ++a) s.sim.cpu.program[a] = unlock[a];
        s.sim.cpu.regs[reg::EEADR] = 0x05;
        s.sim.cpu.regs[reg::EEDATA] = 0x99;
        s.run("execute 7");  // through the WR write
        s.run(std::string("execute ") + c.cycles);
        EXPECT_EQ(s.sim.cpu.regs[reg::EECON1] & eecon1::EEIF, 0) << c.frequency;
        EXPECT_EQ(s.sim.cpu.eeprom[5], 0x99);
        s.run("execute 1");
        EXPECT_NE(s.sim.cpu.regs[reg::EECON1] & eecon1::EEIF, 0) << c.frequency;
    }
}

TEST(Throttle, SetsAndShows) {
    Session s;
    EXPECT_EQ(s.run("throttle"), "Throttle value: 0000\n");
    EXPECT_EQ(s.run("throttle 100"), "");
    EXPECT_EQ(s.run("throttle"), "Throttle value: 0100\n");
    EXPECT_NE(s.sim.cycleServices & cycleService::Throttle, 0u);
    EXPECT_EQ(s.run("throttle 12345"), "              out of range\n");  // never the low 16 bits
    EXPECT_EQ(s.run("throttle"), "Throttle value: 0100\n");
    EXPECT_EQ(s.run("throttle 0"), "");
    EXPECT_EQ(s.sim.cycleServices & cycleService::Throttle, 0u);
}

TEST(Throttle, UnreadableValueChangesNothing) {
    Session s;
    s.run("throttle 20");
    EXPECT_EQ(s.run("throttle xyz"), errorAt(12, "number?") + errorAt(12, "value?"));
    EXPECT_EQ(s.run("throttle"), "Throttle value: 0020\n");
}

// The busy wait changes nothing the chip sees: a throttled run ends in the same state.
TEST(Throttle, ThrottledRunSimulatesTheSame) {
    Session plain, slow;
    slow.run("throttle 40");
    for (Session* s : {&plain, &slow}) {
        s->sim.cpu.program[0] = 0x0A8C;  // INCF 0x0C,F
        s->sim.cpu.program[1] = 0x2800;  // GOTO 0
        s->run("execute 3E8");
    }
    EXPECT_EQ(slow.sim.cpu.regs[0x0C], plain.sim.cpu.regs[0x0C]);
    EXPECT_EQ(slow.sim.run.totalCycles, 1000u);
}

TEST(RealTime, SwitchAndState) {
    Session s;
    EXPECT_EQ(s.run("realtime"), "Real time OFF\n");
    EXPECT_EQ(s.run("realtime on"), "Real time ON\n");
    EXPECT_NE(s.sim.cycleServices & cycleService::RealTime, 0u);
    EXPECT_EQ(s.run("realtime fast"), errorAt(13, "syntax?"));
    EXPECT_EQ(s.run("realtime"), "Real time ON\n");
    EXPECT_EQ(s.run("realtime OFF"), "Real time OFF\n");
    EXPECT_EQ(s.sim.cycleServices & cycleService::RealTime, 0u);
    // Only the whole name selects it.
    EXPECT_EQ(s.run("realtim"), errorAt(7, "command?"));
}

TEST(RealTime, StartUpOption) {
    Session s;
    s.platform.queueLine("realtime");
    std::string program = "kestrel", option = "--realtime";
    char* argv[] = {program.data(), option.data()};
    runKestrel(s.sim, 2, argv);
    EXPECT_NE(s.platform.transcript().find(">realtime\nReal time ON\n"), std::string::npos);
}

// The headless host clock moves only by the sleeps: a paced run sleeps exactly as long as its
// simulated time, to the pacing grain, and says nothing more after the time lines.
TEST(RealTime, PacedRunSleepsItsSimulatedTime) {
    struct Case { const char* frequency; const char* cycles; uint64_t micros; };
    const Case cases[] = {
        {"frequency 20M", "4C4B40", 1000000},  // 5 000 000 cycles
        {"frequency 4M", "F4240", 1000000},
        {"frequency 32768", "2000", 1000000},
        {"frequency 20M", "1388", 1000},  // a millisecond
    };
    for (const Case& c : cases) {
        Session s;
        s.run(c.frequency);
        s.run("realtime on");
        s.sim.cpu.configWord = 0x3FFB;  // no watchdog
        configChanged(s.sim);
        std::string out = s.run(std::string("execute ") + c.cycles);
        EXPECT_LE(s.platform.sleptMicroseconds, c.micros) << c.frequency << " " << c.cycles;
        EXPECT_GE(s.platform.sleptMicroseconds + 1000, c.micros) << c.frequency << " " << c.cycles;
        EXPECT_EQ(out.find("realtime:"), std::string::npos) << out;
        EXPECT_NE(out.find("stopw: ic="), std::string::npos) << out;
    }
}

TEST(RealTime, OffNeverSleeps) {
    Session s;
    s.run("realtime on");
    s.run("realtime off");
    s.run("execute 4C4B40");
    EXPECT_EQ(s.platform.sleptMicroseconds, 0u);
}

// A host that spends 2 ms at every look at its clock, one per millisecond of simulated time, runs
// the chip at half its speed, and the report says so after the time lines.
TEST(RealTime, SlowHostIsReported) {
    Session s;
    s.run("realtime on");
    s.sim.cpu.configWord = 0x3FFB;
    configChanged(s.sim);
    s.platform.microsecondsPerReading = 2000;
    std::string out = s.run("execute 4C4B40");
    EXPECT_EQ(s.platform.sleptMicroseconds, 0u);
    size_t stopwatch = out.find("stopw: ic=");
    ASSERT_NE(stopwatch, std::string::npos) << out;
    size_t note = out.find('\n', stopwatch) + 1;
    EXPECT_EQ(out.substr(note, out.find('\n', note) + 1 - note),
              "realtime: the host could not keep up, simulated time ran at 49.9 % of real time\n");
    // The next run that keeps up says nothing.
    s.platform.microsecondsPerReading = 0;
    out = s.run("execute 4C4B40");
    EXPECT_EQ(out.find("realtime:"), std::string::npos) << out;
}

}  // namespace
}  // namespace kestrel::test
