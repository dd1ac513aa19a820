// The total, delta and stopwatch lines, the host time taken around runs and the stopwatch command.
#include <gtest/gtest.h>

#include "runctl/run_clock.h"
#include "runctl/state_report.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Checks the text of the total, delta and stopwatch lines against counters set by hand, so no
// simulated program has to run. timedRun fills in the cycles and host times of one finished run
// and has accountRunTime add the time to the totals; the line functions then format the result.
// Calling it repeatedly on one session builds up the total and stopwatch, while the delta line
// shows the latest run. The later tests clear the stopwatch between runs and in the middle of one.
std::string countText(uint64_t count) {
    // Room for sixteen hex digits and the terminating zero.
    char text[17];
    formatCountText(count, text);
    return text;
}

// The counters after a reported run of the given cycles over the given host time, as the engine
// leaves them at its end and the run commands account them.
void timedRun(Session& s, uint64_t cycles, uint64_t micros) {
    RunControl& run = s.sim.run;
    // The stopwatch base equals the start of the run, so the whole run counts for the stopwatch
    // too.
    run.runStartMicros = run.stopwatchMicrosBase = 100000;
    run.runEndMicros = 100000 + micros;
    run.runCycles = cycles;
    run.totalCycles += cycles;
    run.stopwatchCycles += cycles;
    // Comes last because it works out the host time from the start and end set above.
    accountRunTime(s.sim);
}

TEST(TimeLines, CountTextHasEightDigitsBelowTwoToThe32AndSixteenAbove) {
    EXPECT_EQ(countText(0), "00000000");
    EXPECT_EQ(countText(0x1234ABCD), "1234ABCD");
    EXPECT_EQ(countText(0xFFFFFFFF), "FFFFFFFF");
    EXPECT_EQ(countText(1ULL << 32), "0000000100000000");
    EXPECT_EQ(countText(0x00ABCDEF00000012ULL), "00ABCDEF00000012");
    EXPECT_EQ(countText(~0ULL), "FFFFFFFFFFFFFFFF");
}

TEST(TimeLines, SimulatedTimeTakesItsUnitFromTheSize) {
    struct Case { uint32_t frequency; uint64_t cycles; const char* line; };
    const Case cases[] = {
        {20000000, 0, "delta: ic=00000000  sim time=0.00ns\n"},
        {20000000, 1, "delta: ic=00000001  sim time=200.00ns\n"},
        {20000000, 4, "delta: ic=00000004  sim time=800.00ns\n"},
        {20000000, 5, "delta: ic=00000005  sim time=1.00us\n"},
        {20000000, 5000, "delta: ic=00001388  sim time=1.00ms\n"},
        {20000000, 5000000, "delta: ic=004C4B40  sim time=1.00s\n"},
        {20000000, 1ULL << 32, "delta: ic=0000000100000000  sim time=858.99s\n"},
        {4000000, 1, "delta: ic=00000001  sim time=1.00us\n"},
        {4000000, 999, "delta: ic=000003E7  sim time=999.00us\n"},
        {4000000, 1000, "delta: ic=000003E8  sim time=1.00ms\n"},
        {32000, 8000, "delta: ic=00001F40  sim time=1.00s\n"},
    };
    // A cycle takes four clocks: at 20 MHz that is 200 ns, so 5 cycles are 1000 ns and move up to
    // 1.00us. Host time and speed are missing from these lines because no host time was set.
    for (const Case& c : cases) {
        Session s;
        s.sim.clockFrequency = c.frequency;
        s.sim.run.runCycles = c.cycles;
        EXPECT_STREQ(deltaLine(s.sim).text, c.line) << c.frequency << " " << c.cycles;
    }
}

TEST(TimeLines, HostTimeAndSpeedFollowTheHostTimeOfTheRun) {
    Session s;
    timedRun(s, 0x100000, 10000000);
    // 0x100000 is 1048576 cycles; over 10 s that is 104857.6 per second, rounded to 104858, and at
    // 200 ns a cycle it makes 209.72 ms.
    EXPECT_STREQ(deltaLine(s.sim).text, "delta: ic=00100000  time=10.00s  IPS=104858  sim time=209.72ms\n");
    EXPECT_STREQ(totalLine(s.sim).text, "total: ic=00100000  time=10.00s  IPS=104858  sim time=209.72ms\n");
    EXPECT_STREQ(stopwatchLine(s.sim).text, "stopw: ic=00100000  time=10.00s  IPS=104858  sim time=209.72ms\n");
}

TEST(TimeLines, RunShorterThanATickShowsNoHostTimeOnTheDeltaLine) {
    Session s;
    timedRun(s, 20, 54925);  // one tick of the host timer: timed
    EXPECT_STREQ(deltaLine(s.sim).text, "delta: ic=00000014  time=0.05s  IPS=364  sim time=4.00us\n");
    timedRun(s, 30, 54924);
    EXPECT_STREQ(deltaLine(s.sim).text, "delta: ic=0000001E  sim time=6.00us\n");
    // The short run's time is left off its delta line but still enters the total: 54925 + 54924 =
    // 109849 microseconds for 50 cycles, or 455 per second.
    EXPECT_STREQ(totalLine(s.sim).text, "total: ic=00000032  time=0.11s  IPS=455  sim time=10.00us\n");
}

TEST(Stopwatch, CommandClearsTheStopwatchOnlyAndPrintsNothing) {
    Session s;
    timedRun(s, 500, 1000000);
    EXPECT_EQ(s.run("stopwatch"), "");
    timedRun(s, 0x64, 0);
    EXPECT_STREQ(stopwatchLine(s.sim).text, "stopw: ic=00000064  sim time=20.00us\n");
    // The total keeps both runs, 500 + 100 = 600 cycles or 0x258, while the stopwatch line above
    // has just the 100 since the command.
    EXPECT_STREQ(totalLine(s.sim).text, "total: ic=00000258  time=1.00s  IPS=600  sim time=120.00us\n");
    EXPECT_EQ(s.run("STOPW"), "");
    EXPECT_STREQ(stopwatchLine(s.sim).text, "stopw: ic=00000000  sim time=0.00ns\n");
}

TEST(Stopwatch, RestartInsideARunCountsOnlyWhatFollows) {
    Session s;
    timedRun(s, 1000, 400000);
    RunControl& run = s.sim.run;
    // A run from 2.0 s to 2.8 s of 150 cycles, the stopwatch cleared at 2.5 s after 100.
    run.runStartMicros = run.stopwatchMicrosBase = 2000000;
    run.stopwatchBase = 0;
    run.runCycles = 100;
    // The host clock is set before the restart, which takes the current time and the current
    // runCycles as its new starting points.
    s.platform.setHostMicroseconds(2500000);
    restartStopwatchInRun(s.sim);
    EXPECT_EQ(run.stopwatchCycles, 0u);
    EXPECT_EQ(run.stopwatchMicros, 0u);
    run.runCycles = 150;
    run.runEndMicros = 2800000;
    run.totalCycles += run.runCycles;
    // Subtracts the cycles that had passed at the restart: 150 - 100 = 50, or 0x32. The time is
    // likewise 2.8 - 2.5 = 0.3 s, giving 167 per second.
    run.stopwatchCycles += run.runCycles - run.stopwatchBase;
    accountRunTime(s.sim);
    EXPECT_STREQ(stopwatchLine(s.sim).text, "stopw: ic=00000032  time=0.30s  IPS=167  sim time=10.00us\n");
    // The restart leaves the total alone: 1000 + 150 cycles over 0.4 + 0.8 s.
    EXPECT_STREQ(totalLine(s.sim).text, "total: ic=0000047E  time=1.20s  IPS=958  sim time=230.00us\n");
}

TEST(StateReport, StartsWithTheThreeTimeLinesAndTakesRegisterBreakpointsOutOfForce) {
    Session s;
    s.sim.clockFrequency = 4000000;
    timedRun(s, 0x10, 0);
    s.sim.run.regBreaksInForce = 3;
    // Drops earlier output, so that the report begins at position 0 of the transcript.
    s.platform.clearTranscript();
    showState(s.sim, true);
    const std::string lines =
        "total: ic=00000010  sim time=16.00us\n"
        "delta: ic=00000010  sim time=16.00us\n"
        "stopw: ic=00000010  sim time=16.00us\n";
    // Compares just the beginning, so whatever the report prints after the three lines does not
    // matter here.
    EXPECT_EQ(s.platform.transcript().substr(0, lines.size()), lines);
    EXPECT_EQ(s.sim.run.regBreaksInForce, 0);
}

}  // namespace
}  // namespace kestrel::test
