#include "periph/clock.h"

#include <algorithm>
#include <cstdio>

#include "periph/soft_uart.h"
#include "periph/vcd.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint32_t lowestFrequency = 32000, highestFrequency = 20000000;

bool isNumberCharacter(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; }

// The decimal number text (a "," is a decimal point; at most one point) times the multiplier,
// truncated. The product is exact: 4.194304M is 4194304 Hz, not one below. A value far
// beyond any frequency comes back as highestFrequency + 1.
uint32_t scaledFrequency(const char* text, size_t length, uint32_t multiplier) {
    constexpr unsigned __int128 tooHigh = highestFrequency + 1u;
    unsigned __int128 whole = 0, fraction = 0, scale = 1;
    size_t i = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        if (whole < tooHigh) whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
    if (i < length) {
        // Digits past the eighteenth cannot move the truncated product of a frequency in range.
        int digits = 0;
        for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
            if (digits++ < 18) {
                fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
                scale *= 10;
            }
    }
    unsigned __int128 product = (whole * scale + fraction) * multiplier / scale;
    return product > tooHigh ? highestFrequency + 1u : static_cast<uint32_t>(product);
}

// The offset of a second decimal point in the number text, or length when there is none.
size_t secondPoint(const char* text, size_t length) {
    bool seen = false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '.' && text[i] != ',') continue;
        if (seen) return i;
        seen = true;
    }
    return length;
}

bool hasDigit(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (text[i] >= '0' && text[i] <= '9') return true;
    return false;
}

// The text after the multiplier: nothing, or "hz" in any letter case; blanks may end the line.
bool onlyHzFollows(const char* rest) {
    size_t n = 0;
    while (rest[n] != '\0') ++n;
    while (n > 0 && (rest[n - 1] == ' ' || rest[n - 1] == '\t')) --n;
    return n == 0 || (n == 2 && lowerAscii(rest[0]) == 'h' && lowerAscii(rest[1]) == 'z');
}

void printFrequency(Simulator& sim) {
    uint32_t hz = sim.clockFrequency;
    if (hz > 1000000)
        sim.console.printf("CPU frequency %ld (%2.3lf MHz)\n", static_cast<long>(hz), hz / 1000000.0);
    else
        sim.console.printf("CPU frequency %ld (%3.3lf KHz)\n", static_cast<long>(hz), hz / 1000.0);
}

// A lead over the host smaller than this is left for the next pacing point: a sleep that short
// would mostly be the system's overhead.
constexpr uint64_t shortestSleepMicros = 500;
// A run this far behind the host (a stall, a stop and continue) gives up catching up: running flat
// out to make up for it would show the chip too fast for as long.
constexpr uint64_t giveUpMicros = 100000;
// Runs shorter than this in host time are not judged: the clock's grain and the first sleep weigh
// too much in them.
constexpr uint64_t shortestMeasuredMicros = 100000;

uint64_t simulatedMicros(uint64_t cycles, uint32_t hz) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 4000000 / hz);
}

}  // namespace

void updateClockMasks(Simulator& sim) {
    sim.setCycleService(cycleService::Throttle, sim.clock.throttleDelay != 0);
    sim.setCycleService(cycleService::RealTime, sim.clock.realTime.on);
    if (!sim.clock.realTime.on) sim.timers.clear(timer::RealTime);
}

void throttleWait(Simulator& sim) {
    if (sim.deviceListeners.muted) return;  // the run history's replay takes no host time
    // The empty statement with a register operand keeps the compiler from folding the loop away.
    for (uint32_t n = sim.clock.throttleDelay; n != 0; --n) asm volatile("" : "+r"(n));
}

void realTimeRunStarts(Simulator& sim) {
    RealTime& rt = sim.clock.realTime;
    rt.started = false;
    rt.measured = false;
    rt.stepCycles = sim.clockFrequency / 4000;  // a millisecond
    if (rt.stepCycles == 0) rt.stepCycles = 1;
    // The pacing starts at the run's first cycle, after the run's own setting up.
    if (rt.on)
        sim.timers.set(timer::RealTime, 1);
    else
        sim.timers.clear(timer::RealTime);
}

void realTimeStep(Simulator& sim) {
    uint64_t cycles = sim.run.runCycles;
    if (cycles < sim.timers.due[timer::RealTime]) return;
    RealTime& rt = sim.clock.realTime;
    sim.timers.set(timer::RealTime, cycles + rt.stepCycles);
    if (sim.deviceListeners.muted) return;
    uint64_t now = sim.platform.hostMicroseconds();
    if (!rt.started) {
        rt.started = true;
        rt.paceMicros = rt.firstMicros = now;
        rt.paceCycles = rt.firstCycles = cycles;
        return;
    }
    // Both spans count from the pacing point, so the grain of each sleep never adds up.
    uint64_t simulated = simulatedMicros(cycles - rt.paceCycles, sim.clockFrequency);
    uint64_t host = now - rt.paceMicros;
    if (simulated >= host + shortestSleepMicros) {
        sim.platform.sleepMicroseconds(simulated - host);
    } else if (host > simulated + giveUpMicros) {
        rt.paceMicros = now;
        rt.paceCycles = cycles;
    }
}

void realTimeRunEnds(Simulator& sim) {
    RealTime& rt = sim.clock.realTime;
    if (!rt.started) return;
    uint64_t host = sim.platform.hostMicroseconds() - rt.firstMicros;
    if (host < shortestMeasuredMicros) return;
    uint64_t simulated = simulatedMicros(sim.run.runCycles - rt.firstCycles, sim.clockFrequency);
    rt.measured = true;
    rt.speedPerMille = static_cast<uint32_t>(std::min<uint64_t>(simulated * 1000 / host, 1000000));
}

void realTimeNote(const Simulator& sim, char* out) {
    const RealTime& rt = sim.clock.realTime;
    out[0] = '\0';
    if (!rt.measured || rt.speedPerMille >= 990) return;
    std::snprintf(out, 96, "realtime: the host could not keep up, simulated time ran at %u.%u %% of real time\n",
                  rt.speedPerMille / 10, rt.speedPerMille % 10);
}

bool runCommandOutOfTime(Simulator& sim) {
    const uint64_t limit = uint64_t{sim.clock.maxRunSeconds} * 1000000;
    return limit != 0 && sim.platform.hostMicroseconds() - sim.run.commandStartMicros >= limit;
}

void setClockFrequency(Simulator& sim, uint32_t hz) {
    vcdClockChanging(sim);
    sim.clockFrequency = hz;
    updateWatchdogPeriod(sim);
    recomputeBitPeriods(sim);
}

// frequency [number[k|K|M|m][hz]]
void cmdFrequency(Simulator& sim, int) {
    CommandLine& line = sim.line;
    if (line.atEnd()) {
        printFrequency(sim);
        return;
    }
    const char* number = line.text + line.pos;
    size_t length = 0;
    while (isNumberCharacter(number[length])) ++length;
    // 1.2.3M is no number, not 1.2 MHz.
    if (size_t at = secondPoint(number, length); at < length) {
        line.pos = static_cast<uint16_t>(line.pos + at);
        parseError(sim, "syntax?");
        return;
    }
    line.pos = static_cast<uint16_t>(line.pos + length);
    skipBlanks(line);
    uint32_t multiplier = 1;
    if (!line.atEnd()) {
        switch (line.current()) {
        case 'k': multiplier = 1000; break;
        case 'K': multiplier = 1024; break;
        case 'M':
        case 'm': multiplier = 1000000; break;
        default: break;
        }
        ++line.pos;
        if (!onlyHzFollows(line.text + line.pos)) {
            parseError(sim, "syntax?");
            return;
        }
    }
    uint32_t hz = hasDigit(number, length) ? scaledFrequency(number, length, multiplier) : 0;
    if (hz < lowestFrequency || hz > highestFrequency) {
        parseError(sim, "get real...");
        return;
    }
    if (softUartTooFast(sim, hz)) {
        parseError(sim, "frequency too slow for SoftUart");
        return;
    }
    setClockFrequency(sim, hz);
}

// throttle [value]
void cmdThrottle(Simulator& sim, int) {
    CommandLine& line = sim.line;
    if (line.atEnd()) {
        sim.console.printf("Throttle value: %04x\n", sim.clock.throttleDelay);
        return;
    }
    uint32_t value = sim.clock.throttleDelay;
    if (!parseOptionalCount(sim, value)) {
        parseError(sim, "value?");
        return;
    }
    if (value > 0xFFFF) {
        parseError(sim, "out of range");
        return;
    }
    sim.clock.throttleDelay = static_cast<uint16_t>(value);
    updateClockMasks(sim);
}

// realtime [ON | OFF]
void cmdRealTime(Simulator& sim, int) {
    CommandLine& line = sim.line;
    if (nextToken(line, line.tokenBuffer)) {
        bool on = equalNoCase(line.tokenBuffer, "ON") == 0;
        if (!on && equalNoCase(line.tokenBuffer, "OFF") != 0) {
            parseError(sim, "syntax?");
            return;
        }
        sim.clock.realTime.on = on;
        updateClockMasks(sim);
    }
    sim.console.printf("Real time %s\n", sim.clock.realTime.on ? "ON" : "OFF");
}

}  // namespace kestrel
