#include "periph/stimulus.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "inspect/expression.h"
#include "periph/pin_names.h"
#include "platform/regular_files.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Characters of a file line that count, carriage returns included (they are not stored).
constexpr int maxFileLine = 126;
constexpr int maxHeaderPins = 14;

bool startsComment(char c) { return c == ';' || c == '!'; }

// One line of the file into the command line, with its line feed; a longer line goes on as the
// next one. False at the end of the file when nothing was read.
bool readFileLine(std::FILE* file, CommandLine& line) {
    int counted = 0, stored = 0;
    bool any = false;
    while (counted < maxFileLine) {
        int c = std::fgetc(file);
        if (c == EOF) break;
        any = true;
        ++counted;
        if (c == '\r') continue;
        line.text[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line.text[stored] = '\0';
    line.pos = 0;
    return any;
}

// Blank, or a comment from its first character that is not a blank or tab.
bool isCommentLine(const CommandLine& line) {
    const char* p = line.text;
    while (*p == ' ' || *p == '\t') ++p;
    return *p == '\0' || *p == '\n' || startsComment(*p);
}

// The offending line after a message; a line cut at its length or at the end of the file ends
// the output with a line feed of its own, so that nothing runs on after it.
void printLine(Simulator& sim) {
    sim.console.print(sim.line.text);
    size_t n = std::strlen(sim.line.text);
    if (n == 0 || sim.line.text[n - 1] != '\n') sim.console.print("\n");
}

void invalidFile(Simulator& sim, const char* why) {
    sim.console.print("invalid stimulus file:\n    ");
    sim.console.print(sim.line.text);
    sim.console.print("\n");
    sim.console.print(why);
}

// The leading decimal digits of a token, wrapping at 32 bits; none reads as 0.
uint32_t leadingDecimal(const char* text) {
    uint32_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + static_cast<uint32_t>(*text - '0');
    return n;
}

// The header's mode word and pins; false after printing what is wrong.
bool readHeader(Simulator& sim, bool& stepped, PinRef* pins, int& pinCount) {
    CommandLine& line = sim.line;
    StimulusTable& st = sim.stimulus;
    char* token = line.tokenBuffer;
    bool any = nextToken(line, token);
    if (any && equalNoCase(token, "periodic") == 0) {
        st.periodic = true;
        stepped = true;
    } else if (any && equalNoCase(token, "step") == 0) {
        stepped = true;
    } else if (!any || equalNoCase(token, "cycle") != 0) {
        invalidFile(sim, "unknown period type\n");
        return false;
    }
    st.usedPins = {};
    pinCount = 0;
    bool bad = false;
    while (pinCount <= maxHeaderPins) {
        PinRef pin;
        if (readPinName(sim, true, pin)) {
            pins[pinCount++] = pin;
            continue;
        }
        // The end of the line or a comment ends the list; "&" (an empty token) does not.
        bad = token[0] == '\0' ? line.current() == '&' : !startsComment(token[0]);
        break;
    }
    if (pinCount == 0 || bad || pinCount > maxHeaderPins) {
        invalidFile(sim, "bad port number\n");
        return false;
    }
    for (int i = 0; i < pinCount; ++i) {
        uint8_t mask = static_cast<uint8_t>(bitTable[pins[i].bit]);
        if (st.usedPins[pins[i].port] & mask) {
            sim.console.print("Duplicate pin definition\n    ");
            printLine(sim);
            return false;
        }
        st.usedPins[pins[i].port] |= mask;
    }
    return true;
}

// The values of a data line into event, one per header pin; false when there are more or fewer,
// or one does not evaluate.
bool readValues(Simulator& sim, const PinRef* pins, int pinCount, StimulusEvent& event) {
    CommandLine& line = sim.line;
    char* token = line.tokenBuffer;
    int k = 0;
    while (nextToken(line, token) && !startsComment(token[0])) {
        if (k == pinCount) return false;
        uint32_t value = 0xFFFF;
        if (std::strcmp(token, "1") != 0 && !parseValue(sim, token, value)) return false;
        event.level[pins[k].port][pins[k].bit] = static_cast<uint16_t>(value);
        ++k;
    }
    return k == pinCount;
}

// The levels of an event to its pins, port A then B, bit 0 up; inside a run each pin is processed
// on its own, since a watcher may act on the first before the second changes.
void applyEvent(Simulator& sim, const StimulusEvent& event, bool processEach) {
    const StimulusTable& st = sim.stimulus;
    for (uint8_t port = 0; port < 2; ++port) {
        for (unsigned used = st.usedPins[port]; used != 0; used &= used - 1) {
            const uint8_t bit = static_cast<uint8_t>(__builtin_ctz(used));
            if (!(sim.cpu.pinDriven[port] & bitTable[bit])) setPinDrivenExternally(sim, port, bit, true);
            sim.cpu.pinLevel[port][bit] = event.level[port][bit];
            pinEvent(sim, port, bit, PinAction::Keep);
            if (processEach) processPinChanges(sim, PinChangeCause::Other);
        }
    }
}

void readStimulus(Simulator& sim, std::FILE* file) {
    StimulusTable& st = sim.stimulus;
    CommandLine& line = sim.line;
    st.count = 0;
    st.periodic = false;
    st.events = {};
    do {
        if (!readFileLine(file, line)) {
            sim.console.print("no stimulus in file\n");
            return;
        }
    } while (isCommentLine(line));

    bool stepped = false;
    PinRef pins[maxHeaderPins + 1];
    int pinCount = 0;
    if (!readHeader(sim, stepped, pins, pinCount)) return;

    while (readFileLine(file, line)) {
        char* token = line.tokenBuffer;
        if (!nextToken(line, token) || startsComment(token[0])) continue;
        if (st.count == StimulusTable::maxEvents) {
            sim.console.print("too many stimuli, truncated\n");
            return;
        }
        StimulusEvent& event = st.events[st.count];
        event.cycle = leadingDecimal(token);
        if (st.count > 0) {
            uint32_t previous = st.events[st.count - 1].cycle;
            if (stepped) event.cycle += previous;
            if (previous >= event.cycle) {
                sim.console.print("cycle count not increasing\n    ");
                printLine(sim);
                st.count = 0;
                return;
            }
        }
        if (!readValues(sim, pins, pinCount, event)) {
            sim.console.print("Bad pin value(s)\n    ");
            printLine(sim);
            st.count = 0;
            return;
        }
        ++st.count;
    }
}

}  // namespace

void updateStimulusMasks(Simulator& sim) {
    // The next run's start finds the first event due.
    if (sim.stimulus.count == 0) sim.timers.clear(timer::Stimulus);
    sim.setCycleService(cycleService::Stimulus, sim.stimulus.count != 0);
}

namespace {

// A stimulus that ends (off, or replaced by a new load) lets go of its pins; each keeps the level
// it was given.
void releaseStimulusPins(Simulator& sim) {
    StimulusTable& st = sim.stimulus;
    if (st.count == 0) return;
    for (uint8_t port = 0; port < 2; ++port)
        for (uint8_t bit = 0; bit < 8; ++bit)
            if (st.usedPins[port] & bitTable[bit]) setPinDrivenExternally(sim, port, bit, false);
}

}  // namespace

void loadStimulus(Simulator& sim, std::FILE* file) {
    releaseStimulusPins(sim);
    readStimulus(sim, file);
    StimulusTable& st = sim.stimulus;
    st.plainRestart = st.count != 0 && st.events[st.count - 1].cycle != 0 && st.events[st.count - 1].cycle < 1u << 31;
    updateStimulusMasks(sim);
}

// stimulus file | OFF
void cmdStimulus(Simulator& sim, int) {
    CommandLine& line = sim.line;
    if (!nextToken(line, line.tokenBuffer)) {
        parseError(sim, "syntax?");
        return;
    }
    if (equalNoCase(line.tokenBuffer, "OFF") == 0) {
        releaseStimulusPins(sim);
        sim.stimulus.count = 0;
        updateStimulusMasks(sim);
        return;
    }
    // A FIFO or a device would keep the command waiting: only a regular file is read.
    std::FILE* file = openRegularFile(line.tokenBuffer);
    if (!file) {
        parseError(sim, ("cannot find stimulus file" + openFailureReason(errno)).c_str());
        return;
    }
    loadStimulus(sim, file);
    std::fclose(file);
}

namespace {

// Whether an instruction of the program sees the input bits of port (0 A, 1 B) directly: a byte or
// bit operation on its address in either bank; for port B MOVWF and CLRF as well, which take them as
// the RB change reference.
bool programSeesPort(const Cpu& cpu, uint8_t port) {
    const uint16_t from = port == 0 ? 0x0200 : 0x0080;
    for (uint16_t word : cpu.program) {
        word &= 0x3FFF;
        if (word >= from && word < 0x2000 && (word & 0x7F) == reg::PORTA + port && (word & 0x3F80) != 0x0100)
            return true;
    }
    return false;
}

// The engine may apply the events itself (cpu/pin_wave.h) where nothing sees them one by one: no
// pin watcher (the chip model and the bus lines are watchers too), pins whose only duty is the RA4
// timer clock (not MCLR, RB0's edge or an RB change), no direct look at their ports, cycles that
// restart without a search, and the fast tiers allowed.
bool waveAllowed(const Simulator& sim) {
    const StimulusTable& st = sim.stimulus;
    if (sim.cpu.quietWindowOff || sim.pinWatchers != 0 || !st.plainRestart) return false;
    if ((st.usedPins[0] & ~0x1Fu) != 0 || (st.usedPins[1] & ~0x0Eu) != 0) return false;
    for (uint8_t port = 0; port < 2; ++port)
        if (st.usedPins[port] != 0 && programSeesPort(sim.cpu, port)) return false;
    return true;
}

// The events from the cursor on to the engine, which applies them from the stimulus slot's cycle.
void startWave(Simulator& sim) {
    StimulusTable& st = sim.stimulus;
    PinWave& w = sim.pinWave;
    w.events = st.events.data();
    w.count = st.count;
    w.periodic = st.periodic;
    w.pins = {st.usedPins[0], st.usedPins[1]};
    w.index = st.cursor;
    w.next = sim.timers.due[timer::Stimulus];
    w.period = st.periodic ? st.events[st.count - 1].cycle : 0;
    w.ra4Alike = st.periodic && (st.usedPins[0] & 0x10);
    w.passesAlike = st.periodic;
    w.ra4Changes = 0;
    auto decisive = [](uint16_t level) { return level < 0x3333 || level > 0xCCCC; };
    for (uint16_t i = 0; i < st.count; ++i) {
        const StimulusEvent& e = st.events[i];
        for (uint8_t port = 0; port < 2; ++port)
            for (uint8_t bit = 0; bit < 8; ++bit)
                if ((st.usedPins[port] & bitTable[bit]) && !decisive(e.level[port][bit])) w.passesAlike = false;
        const uint16_t level = e.level[0][4], before = st.events[(i + st.count - 1) % st.count].level[0][4];
        if (!decisive(level)) w.ra4Alike = false;
        w.ra4Changes += (level > 0xCCCC) != (before > 0xCCCC);
    }
    st.waving = true;
    sim.timers.clear(timer::Stimulus);  // the engine steps the wave while the service bit stays set
}

// Applies the events at the stopwatch count and points the cursor at the first one after it.
void positionStimulus(Simulator& sim, bool processEach) {
    StimulusTable& st = sim.stimulus;
    uint64_t now = sim.run.stopwatchCycles;
    sim.timers.clear(timer::Stimulus);
    st.cursor = st.count;
    // From 2^32 cycles on every event is past. Below, the comparison is signed 32-bit: events at
    // 2^31 and above count as past too.
    int32_t s = static_cast<int32_t>(now);
    for (uint16_t i = 0; i < st.count && !(now >> 32); ++i) {
        int32_t c = static_cast<int32_t>(st.events[i].cycle);
        if (c == s) {
            applyEvent(sim, st.events[i], processEach);
        } else if (c > s) {
            st.cursor = i;
            sim.timers.set(timer::Stimulus, static_cast<uint64_t>(static_cast<int64_t>(c) - s) + sim.run.runCycles);
            break;
        }
    }
    // Only a stimulus with an event still to come needs the engine's every cycle.
    const bool coming = sim.timers.due[timer::Stimulus] != TimerQueue::never;
    sim.setCycleService(cycleService::Stimulus, coming);
    if (coming && !processEach && waveAllowed(sim)) startWave(sim);
}

}  // namespace

// The run engine processes the pins once after this, at the start of the run.
void syncStimulus(Simulator& sim) { positionStimulus(sim, false); }

void stimulusRunPreparing(Simulator& sim) {
    sim.stimulus.waving = false;
    if (sim.stimulus.count != 0) syncStimulus(sim);
}

void stimulusRunEnds(Simulator& sim) {
    StimulusTable& st = sim.stimulus;
    if (!st.waving) return;
    st.waving = false;
    const PinWave& w = sim.pinWave;
    st.cursor = w.next == PinWave::never ? st.count : w.index;
    if (w.next == PinWave::never) sim.setCycleService(cycleService::Stimulus, false);
}

void stimulusCycle(Simulator& sim) {
    StimulusTable& st = sim.stimulus;
    const uint64_t due = sim.timers.due[timer::Stimulus];
    if (sim.run.runCycles != due || st.cursor >= st.count) return;
    const StimulusEvent& event = st.events[st.cursor];
    applyEvent(sim, event, true);
    if (st.cursor + 1 < st.count) {
        // Cycles rise strictly, so the difference is the true distance, also across 2^32.
        sim.timers.set(timer::Stimulus, due + (st.events[st.cursor + 1].cycle - event.cycle));
        ++st.cursor;
    } else if (st.periodic) {
        // Nothing processes the pins after a restart in the middle of a run, so each is processed
        // here like the pins of the last event. The stopwatch's host time is apportioned at the
        // run's end: no clock is read once a period.
        sim.run.restartStopwatchByCycles();
        if (!st.plainRestart) {
            positionStimulus(sim, true);
            return;
        }
        st.cursor = 0;
        if (st.events[0].cycle == 0) {
            applyEvent(sim, st.events[0], true);
            st.cursor = 1;
        }
        sim.timers.set(timer::Stimulus, due + st.events[st.cursor].cycle);
    } else {
        st.cursor = st.count;
        sim.timers.clear(timer::Stimulus);
        sim.setCycleService(cycleService::Stimulus, false);
    }
}

}  // namespace kestrel
