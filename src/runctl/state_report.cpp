/*
 * Turns pairs of a cycle count and a host time into text lines and prints them with the registers
 * and the next instruction. The three line functions differ only in the heading and the pair from
 * sim.run they hand to buildLine. showState prints what the run counters hold at that moment, so a
 * command must finish adjusting them before it calls.
 */
#include "runctl/state_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "files/source_files.h"
#include "inspect/disassembler.h"
#include "inspect/register_display.h"
#include "periph/clock.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {


struct LineBuilder {
    TimeLine line{};
    size_t length = 0;

    void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (length >= sizeof line.text - 1) return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line.text + length, sizeof line.text - length, format, args);
        va_end(args);
        if (n > 0) length += static_cast<size_t>(n);
        // vsnprintf returns the length it wanted, not what fitted: 20 characters added at 150 give
        // 170, cut back here to 159, where the terminator stands. Later appends then do nothing.
        if (length > sizeof line.text - 1) length = sizeof line.text - 1;
    }
};

// Host time and speed over a span of host time; nothing for a span shorter than a tick of the
// host timer, too short to time.
void appendHostTime(LineBuilder& b, uint64_t count, uint64_t micros) {
    if (micros < tickMicroseconds) return;
    double seconds = static_cast<double>(micros) / 1e6;
    b.append("  time=%.2lfs  IPS=%.0lf", seconds, static_cast<double>(count) / seconds);
}

// A cycle takes four clock periods.
void appendSimTime(LineBuilder& b, uint64_t count, uint32_t frequency) {
    char text[32];
    formatSimTime(count, frequency, text, sizeof text);
    b.append("  sim time=%s\n", text);
}

// appendSimTime must come last because it ends the line; the host time part may be absent.
TimeLine buildLine(const Simulator& sim, const char* head, uint64_t count, uint64_t micros) {
    LineBuilder b;
    char countText[17];
    formatCountText(count, countText);
    b.append("%s%s", head, countText);
    appendHostTime(b, count, micros);
    appendSimTime(b, count, sim.clockFrequency);
    return b.line;
}

}  // namespace

// The arithmetic is in double, so count * 4 can't wrap: 31 cycles at 10 MHz are 124 / 1e7 s,
// printed as "12.40us".
void formatSimTime(uint64_t count, uint32_t frequency, char* out, size_t cap) {
    double t = static_cast<double>(count) * 4 / frequency;
    if (t < 1e-6) std::snprintf(out, cap, "%.2lfns", t * 1e9);
    else if (t < 1e-3) std::snprintf(out, cap, "%.2lfus", t * 1e6);
    else if (t < 1) std::snprintf(out, cap, "%.2lfms", t * 1000);
    else std::snprintf(out, cap, "%.2lfs", t);
}

// The low half keeps its leading zeros, so 2^32 gives "0000000100000000".
void formatCountText(uint64_t count, char* out) {
    uint32_t high = static_cast<uint32_t>(count >> 32);
    uint32_t low = static_cast<uint32_t>(count);
    if (high == 0) std::snprintf(out, 17, "%08" PRIX32, low);
    else std::snprintf(out, 17, "%08" PRIX32 "%08" PRIX32, high, low);
}

TimeLine totalLine(const Simulator& sim) {
    return buildLine(sim, "total: ic=", sim.run.totalCycles, sim.run.totalMicros);
}

// The host time spans the latest processor run, between the moments beginRunSession and
// endRunSession noted.
TimeLine deltaLine(const Simulator& sim) {
    return buildLine(sim, "delta: ic=", sim.run.runCycles, sim.run.runEndMicros - sim.run.runStartMicros);
}

TimeLine stopwatchLine(const Simulator& sim) {
    return buildLine(sim, "stopw: ic=", sim.run.stopwatchCycles, sim.run.stopwatchMicros);
}

void showState(Simulator& sim, bool limited) {
    sim.run.regBreaksInForce = 0;
    sim.console.print(totalLine(sim).text);
    sim.console.print(deltaLine(sim).text);
    sim.console.print(stopwatchLine(sim).text);
    char note[96];
    realTimeNote(sim, note);
    if (note[0] != '\0') sim.console.print(note);
    showRegisters(sim, limited);
    printDisassembly(sim, sim.cpu.pc);
    printSourceLine(sim, sim.cpu.pc);
}

// Both are cleared together, since the stopwatch line divides one by the other for its IPS.
void cmdStopwatch(Simulator& sim, int) {
    sim.run.stopwatchCycles = 0;
    sim.run.stopwatchMicros = 0;
}

}  // namespace kestrel
