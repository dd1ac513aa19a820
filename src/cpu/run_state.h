// What the run engine keeps about a run: the stop reason, the limits and counters the run
// commands set and read, and the history of executed addresses.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

enum class StopReason : uint16_t {
    None = 0,
    Keypress = 1,
    Memory = 2,
    Register = 3,
    InstructionCount = 4,
    ElapsedTime = 5,
    StackOverflow = 6,
    StackUnderflow = 7,
    WatchdogExpired = 8,
    RegisterReadValue = 9,
    RegisterWriteValue = 10,
    RunTimeLimit = 11,  // the start-up limit on the host time of one run
    Expectation = 12,   // the condition an expect command waits for holds
};

struct AddressRange {
    uint16_t from = 0;
    uint16_t to = 0;
};

struct RunControl {
    static constexpr int maxTempBreaks = 20;

    StopReason stopReason = StopReason::None;
    bool stopFlag = false;  // the executing instruction is abandoned and the PC put back
    uint64_t cycleLimit = ~0ULL;  // all ones (or 0) means no limit
    uint64_t runCycles = 0;
    uint64_t totalCycles = 0;
    uint64_t stopwatchCycles = 0;  // instruction cycles since the stopwatch was last cleared
    uint64_t stopwatchBase = 0;  // runCycles when the stopwatch was cleared during this run
    std::array<AddressRange, maxTempBreaks> tempBreaks{};
    uint16_t tempBreakCount = 0;
    uint16_t regBreaksInForce = 0;
    // Some address breakpoint of the run decides at its hit whether it stops (a condition, a
    // count, a log text): the engine asks hooks.addressBreakpointDecides.
    bool decidingBreaks = false;
    // The instruction a register breakpoint abandoned at the end of the last reported run: its
    // address (0xFFFF: none) and the total cycle count then, so that continue can tell whether the
    // processor still stands before it.
    uint16_t abandonedPc = 0xFFFF;
    uint64_t abandonedAtTotal = 0;
    uint32_t timeLimit = 0;  // host ticks a run may last; 0 = none
    uint32_t timeLeft = 0;
    bool pinChangeRequest = false;  // a hot key changed a pin during the instruction
    // Host time of runs, in microseconds of the monotonic clock: a run starts at once, never on a
    // tick edge, and is measured finer than the tick could.
    uint64_t runStartMicros = 0;
    uint64_t commandStartMicros = 0;  // when the run command in progress began, for its time limit
    uint64_t runEndMicros = 0;
    uint64_t totalMicros = 0;  // host time of reported runs since the last reset
    uint64_t stopwatchMicros = 0;
    uint64_t stopwatchMicrosBase = 0;  // from when this run's time counts for the stopwatch
    // The stopwatch was restarted in this run without a look at the host clock: its base is taken
    // at the run's end, in proportion to the cycles before the restart (runStopwatchBaseMicros).
    bool stopwatchBaseByCycles = false;

    // Clears the stopwatch in the middle of a run, nowMicros being the host's clock now.
    void restartStopwatch(uint64_t nowMicros) {
        stopwatchCycles = 0;
        stopwatchMicros = 0;
        stopwatchBase = runCycles;
        stopwatchMicrosBase = nowMicros;
        stopwatchBaseByCycles = false;
    }
    // The same where the host clock costs too much to read (a periodic stimulus restarts it every
    // period).
    void restartStopwatchByCycles() {
        stopwatchCycles = 0;
        stopwatchMicros = 0;
        stopwatchBase = runCycles;
        stopwatchBaseByCycles = true;
    }
    // At the run's end, with runEndMicros known: the host time the stopwatch counts from.
    uint64_t runStopwatchBaseMicros() const {
        if (!stopwatchBaseByCycles || runCycles == 0) return stopwatchMicrosBase;
        const uint64_t span = runEndMicros - runStartMicros;
        return runStartMicros +
               static_cast<uint64_t>(static_cast<unsigned __int128>(span) * stopwatchBase / runCycles);
    }
};

// The last 2048 executed addresses; 0xFFFF (any value of 0x2000 or more) marks an empty slot.
struct TraceHistory {
    static constexpr int size = 2048;
    std::array<uint16_t, size> entries{};
    uint16_t index = 0;  // next slot, 11 bits

    TraceHistory() { entries.fill(0xFFFF); }
};

}  // namespace kestrel
