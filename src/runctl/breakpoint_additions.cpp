/*
 * Lets a breakpoint hit be weighed by a condition, an ignore count and a log line before the run
 * ends. The command functions parse the command line and store these additions in an entry of the
 * sticky or the register list. During a run the two decision functions pass a hit entry to decide,
 * whose answer says whether the run goes on. An entry whose text cannot be evaluated stops the run
 * and is remembered in its list, and reportBreakpointFailure prints and clears it afterwards.
 * takeStickyDecisions must come before the hits, since it records where the sticky entries start
 * in the run's table.
 */
#include "runctl/breakpoint_additions.h"

#include <cstdio>
#include <cstring>

#include "cpu/cycle_steps.h"
#include "inspect/expression.h"
#include "runctl/state_report.h"
#include "screen/user_screen.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Failed stops the run as Stop does, but is kept apart so that the callers can record which entry
// to report.
enum class Decision { Stop, PassOver, Failed };

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The log line of an entry, its {...} parts replaced; false when an expression in it cannot be
// evaluated (at that moment, or ever).
bool expandLogText(Simulator& sim, const char* text, char* out, size_t cap, bool& divisionByZero) {
    size_t n = 0;
    auto put = [&](const char* piece) {
        size_t k = std::strlen(piece);
        // Text that does not fit is cut off, not treated as a failure. n never exceeds cap - 1, so
        // the subtraction cannot wrap and the terminator has room.
        if (k > cap - 1 - n) k = cap - 1 - n;
        std::memcpy(out + n, piece, k);
        n += k;
    };
    divisionByZero = false;
    for (const char* p = text; *p;) {
        if (*p != '{') {
            const char c[2] = {*p++, '\0'};
            put(c);
            continue;
        }
        const char* close = std::strchr(p, '}');
        // A brace without its partner, or an empty {}, fails the whole line.
        if (!close || close == p + 1) return false;
        char expression[BreakAdditions::textSize];
        size_t length = std::min<size_t>(static_cast<size_t>(close - p - 1), sizeof expression - 1);
        std::memcpy(expression, p + 1, length);
        expression[length] = '\0';
        char piece[32];
        const uint64_t cycles = sim.run.totalCycles + sim.run.runCycles;
        // Length 7 takes in the terminator, so only the whole word matches: {cycles} is the
        // counter, while {cycles2} goes on to be evaluated as an expression.
        if (prefixEqualNoCase(expression, "cycles", 7) == 0) {
            formatCountText(cycles, piece);
        } else if (prefixEqualNoCase(expression, "time", 5) == 0) {
            formatSimTime(cycles, sim.clockFrequency, piece, sizeof piece);
        } else {
            uint32_t value = 0;
            if (!parseValue(sim, expression, value, divisionByZero)) return false;
            // Two is the least number of hex digits, not the most: 5 prints as 05 and 0x1234 as
            // 1234.
            std::snprintf(piece, sizeof piece, "%02x", value);
        }
        put(piece);
        p = close + 1;
    }
    out[n] = '\0';
    return true;
}

// An entry with additions at its hit: its condition first, then its count, then its log line.
Decision decide(Simulator& sim, BreakAdditions& a, bool& divisionByZero) {
    // What the condition and the log line read is brought up to this cycle.
    settleQuietCycles(sim);
    sim.cpu.storePclImage(sim.cpu.pc);
    divisionByZero = false;
    if (a.hasCondition) {
        uint32_t value = 0;
        // A failure here leaves before the ignore count is touched.
        if (!parseValue(sim, a.condition, value, divisionByZero)) return Decision::Failed;
        // Only the low 16 bits take part: a result of 0x12345 matches a stored value of 0x2345.
        if ((value & 0xFFFF) != a.conditionValue) return Decision::PassOver;
    }
    // Only hits that met the condition use up the count, and a hit it swallows is not logged
    // either. With a count of 2, two such hits pass and the third goes on to log or stop.
    if (a.ignoreCount != 0) {
        --a.ignoreCount;
        return Decision::PassOver;
    }
    if (!a.hasLog) return Decision::Stop;
    char line[512];
    // One byte of the buffer is held back for the newline: at most 510 characters, then the
    // newline and the terminator make 512.
    if (!expandLogText(sim, a.logText, line, sizeof line - 1, divisionByZero)) return Decision::Failed;
    std::strcat(line, "\n");
    printRunText(sim, line);
    return Decision::PassOver;
}

// Here entry is counted from 1, as the user types it, because failedEntry is stored that way.
void printFailure(Simulator& sim, const char* list, int entry, const BreakAdditions& a, bool divisionByZero) {
    const char* why = divisionByZero ? " (division by zero)" : "";
    if (a.hasCondition)
        sim.console.printf("%s %d: condition %s cannot be evaluated%s\n", list, entry, a.condition, why);
    else
        sim.console.printf("%s %d: log text \"%s\" cannot be evaluated%s\n", list, entry, a.logText, why);
}

// --- The commands.

// Which list and which entry: ["R"] N, N in decimal from 1. Null (with the message printed) when
// there is no such entry.
BreakAdditions* readEntry(Simulator& sim, bool& reg, int& entry) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    // R selects the register list only as a word of its own. In "R2" it is not taken as the
    // prefix, so the number check below refuses it.
    reg = upperAscii(line.current()) == 'R' && (isBlank(line.text[line.pos + 1]) || line.text[line.pos + 1] == '\0');
    if (reg) {
        ++line.pos;
        skipBlanks(line);
    }
    const uint16_t start = line.pos;
    // Reading ends once n reaches 1000, so n cannot overflow. Of 12345 it takes 1234, and the 5
    // left over makes the check below refuse the word.
    uint32_t n = 0;
    while (line.current() >= '0' && line.current() <= '9' && n < 1000) n = n * 10 + static_cast<uint32_t>(line.text[line.pos++] - '0');
    if (line.pos == start || !(line.atEnd() || isBlank(line.current()))) {
        line.pos = start;
        parseError(sim, "number?");
        return nullptr;
    }
    const uint16_t count = reg ? sim.regBreakpoints.count : sim.breakpoints.count;
    if (n == 0 || n > count) {
        line.pos = start;
        parseError(sim, "no such breakpoint");
        return nullptr;
    }
    // From here on the entry is 0-based, the form the tables and listBreakAdditions use.
    entry = static_cast<int>(n) - 1;
    // Leaves the line at the first argument, so a caller can take atEnd as "no arguments given".
    skipBlanks(line);
    return reg ? &sim.regBreakpoints.additions[entry] : &sim.breakpoints.additions[entry];
}

void listAfterChange(Simulator& sim, bool reg) {
    if (reg) listRegBreakpoints(sim);
    else listStickyBreakpoints(sim);
}

// True when text is an expression; one that divides by zero now may not later.
bool expressionText(Simulator& sim, const char* text) {
    uint32_t value = 0;
    bool divisionByZero = false;
    // The text is evaluated at once, with the simulator as it stands when the command is typed.
    return text[0] != '\0' && (parseValue(sim, text, value, divisionByZero) || divisionByZero);
}

}  // namespace

void takeStickyDecisions(Simulator& sim, uint16_t firstSlot) {
    StickyBreakpoints& sticky = sim.breakpoints;
    sticky.firstRunSlot = firstSlot;
    bool any = false;
    for (int i = 0; i < sticky.count; ++i) any |= sticky.additions[i].any();
    // One entry with additions is enough to set the flag for the run; it is written on each call,
    // so an earlier run's value does not linger.
    sim.run.decidingBreaks = sticky.on && any;
}

bool addressBreakpointDecides(Simulator& sim, uint32_t pc) {
    StickyBreakpoints& sticky = sim.breakpoints;
    const RunControl& run = sim.run;
    bool stops = false;
    for (int slot = 0; slot < run.tempBreakCount; ++slot) {
        const BreakRange& r = run.tempBreaks[slot];
        if (pc < r.from || pc > r.to) continue;
        // The sticky entries lie in list order from firstRunSlot: with firstRunSlot 3, slot 5
        // holds entry 2 and slot 2 gives -1, which is no sticky entry.
        const int entry = slot - sticky.firstRunSlot;
        if (entry < 0 || entry >= sticky.count) return true;  // the command's own range
        BreakAdditions& a = sticky.additions[entry];
        if (!a.any()) {
            // The loop goes on although the stop is settled, so that later entries at this address
            // still count and log this hit.
            stops = true;
            continue;
        }
        // Asleep, the processor stands before the instruction without running it: the entry
        // decides when it is about to run, once.
        if (sim.cpu.sleeping) continue;
        // Every sticky entry at the address takes its decision: each counts and logs its own hits.
        bool divisionByZero = false;
        switch (decide(sim, a, divisionByZero)) {
        case Decision::Stop: stops = true; break;
        case Decision::PassOver: break;
        case Decision::Failed:
            stops = true;
            // Only the first failure is kept. 0 means none, which is why the entry is stored plus
            // one.
            if (sticky.failedEntry == 0) {
                sticky.failedEntry = static_cast<uint16_t>(entry + 1);
                sticky.divisionByZero = divisionByZero;
            }
            break;
        }
    }
    return stops;
}

bool regBreakpointStops(Simulator& sim, int entry) {
    RegBreakpoints& list = sim.regBreakpoints;
    BreakAdditions& a = list.additions[entry];
    if (!a.any()) return true;
    bool divisionByZero = false;
    switch (decide(sim, a, divisionByZero)) {
    case Decision::Stop: return true;
    case Decision::PassOver: return false;
    // Failed leaves the switch to be recorded below, and then stops the run as well.
    case Decision::Failed: break;
    }
    if (list.failedEntry == 0) {
        list.failedEntry = static_cast<uint16_t>(entry + 1);
        list.divisionByZero = divisionByZero;
    }
    return true;
}

void reportBreakpointFailure(Simulator& sim) {
    StickyBreakpoints& sticky = sim.breakpoints;
    RegBreakpoints& list = sim.regBreakpoints;
    if (sticky.failedEntry != 0)
        printFailure(sim, "Sticky breakpoint", sticky.failedEntry, sticky.additions[sticky.failedEntry - 1],
                     sticky.divisionByZero);
    if (list.failedEntry != 0)
        printFailure(sim, "Reg breakpoint", list.failedEntry, list.additions[list.failedEntry - 1], list.divisionByZero);
    // Clearing both makes each failure print once and lets the next run record a new one.
    sticky.failedEntry = list.failedEntry = 0;
}

void listBreakAdditions(Simulator& sim, const BreakAdditions& a, bool reg, int entry) {
    const char* list = reg ? "R " : "";
    const int n = entry + 1;
    if (a.hasCondition) sim.console.printf("  condition %s%d %s %04x\n", list, n, a.condition, a.conditionValue);
    // This is what is left of the count, since decide lowers it at the hits it passes over.
    if (a.ignoreCount != 0)
        sim.console.printf("  ignore %s%d %lu\n", list, n, static_cast<unsigned long>(a.ignoreCount));
    if (a.hasLog) sim.console.printf("  logpoint %s%d \"%s\"\n", list, n, a.logText);
}

// condition [R] N [EXPR VALUE]: the entry stops only when EXPR's low 16 bits equal VALUE;
// without EXPR and VALUE the condition goes.
void cmdCondition(Simulator& sim, int) {
    bool reg = false;
    int entry = 0;
    BreakAdditions* a = readEntry(sim, reg, entry);
    if (!a) return;
    CommandLine& line = sim.line;
    if (line.atEnd()) {
        // Only the condition goes; the entry's ignore count and log text stay.
        a->hasCondition = false;
        a->condition[0] = '\0';
        listAfterChange(sim, reg);
        return;
    }
    // VALUE is the last word; EXPR is everything before it.
    size_t end = std::strlen(line.text);
    while (end > line.pos && isBlank(line.text[end - 1])) --end;
    size_t valueStart = end;
    while (valueStart > line.pos && !isBlank(line.text[valueStart - 1])) --valueStart;
    // For "W + 1  20" the value is "20", and stepping back over the blanks ends the expression
    // after "W + 1".
    size_t exprEnd = valueStart;
    while (exprEnd > line.pos && isBlank(line.text[exprEnd - 1])) --exprEnd;
    char value[CommandLine::size] = {};
    std::memcpy(value, line.text + valueStart, end - valueStart);
    char expression[BreakAdditions::textSize] = {};
    std::memcpy(expression, line.text + line.pos, exprEnd - line.pos);
    uint32_t v = 0;
    // A single word is taken as the value, which leaves no expression, so the command is refused
    // with the position at the end of the line.
    if (exprEnd == line.pos) {
        line.pos = static_cast<uint16_t>(end);
        parseError(sim, "value?");
        return;
    }
    if (!expressionText(sim, expression)) {
        parseError(sim, "expression?");
        return;
    }
    // Larger values are refused because decide compares 16 bits only, so they could never match.
    if (!parseValue(sim, value, v) || v > 0xFFFF) {
        line.pos = static_cast<uint16_t>(valueStart);
        parseError(sim, "value?");
        return;
    }
    // The entry is changed only after every check has passed, so a refused command leaves the old
    // condition in force.
    a->hasCondition = true;
    std::memcpy(a->condition, expression, sizeof expression);
    a->conditionValue = static_cast<uint16_t>(v);
    listAfterChange(sim, reg);
}

// ignore [R] N COUNT: the next COUNT (decimal) stops of the entry are passed over; 0 clears.
void cmdIgnore(Simulator& sim, int) {
    bool reg = false;
    int entry = 0;
    BreakAdditions* a = readEntry(sim, reg, entry);
    if (!a) return;
    CommandLine& line = sim.line;
    const uint16_t start = line.pos;
    uint64_t count = 0;
    // The 64-bit count may go one digit past the 32-bit limit without wrapping, so 4294967296 is
    // seen as too large and refused below.
    while (line.current() >= '0' && line.current() <= '9' && count <= 0xFFFFFFFFull)
        count = count * 10 + static_cast<uint64_t>(line.text[line.pos++] - '0');
    if (line.pos == start || count > 0xFFFFFFFFull || !(line.atEnd() || isBlank(line.current()))) {
        line.pos = start;
        parseError(sim, "number?");
        return;
    }
    // Replaces what was left of an earlier count and does not add to it.
    a->ignoreCount = static_cast<uint32_t>(count);
    listAfterChange(sim, reg);
}

// logpoint [R] N ["TEXT"]: the entry prints TEXT, its {EXPR}, {cycles} and {time} filled in, and
// does not stop; without TEXT the log text goes.
void cmdLogpoint(Simulator& sim, int) {
    bool reg = false;
    int entry = 0;
    BreakAdditions* a = readEntry(sim, reg, entry);
    if (!a) return;
    CommandLine& line = sim.line;
    if (line.atEnd()) {
        a->hasLog = false;
        a->logText[0] = '\0';
        listAfterChange(sim, reg);
        return;
    }
    if (line.current() != '"') {
        parseError(sim, "quote?");
        return;
    }
    const char* text = line.text + line.pos + 1;
    // The first quote after the opening one ends the text, so the text itself cannot contain a
    // quote.
    const char* close = std::strchr(text, '"');
    if (!close) {
        line.pos = static_cast<uint16_t>(std::strlen(line.text));
        parseError(sim, "quote?");
        return;
    }
    char logText[BreakAdditions::textSize] = {};
    std::memcpy(logText, text, static_cast<size_t>(close - text));
    // Each {...} must hold an expression or a counter's name.
    for (const char* p = std::strchr(logText, '{'); p; p = std::strchr(p + 1, '{')) {
        // Braces do not nest: the first closing brace ends the part, just as in expandLogText.
        const char* end = std::strchr(p, '}');
        char expression[BreakAdditions::textSize] = {};
        if (end) std::memcpy(expression, p + 1, static_cast<size_t>(end - p - 1));
        if (!end || !(prefixEqualNoCase(expression, "cycles", 7) == 0 || prefixEqualNoCase(expression, "time", 5) == 0 ||
                      expressionText(sim, expression))) {
            // Turns the place in the copy back into a place in the line: with the text starting at
            // index 12 and the brace at offset 2, the position becomes 14.
            line.pos = static_cast<uint16_t>(text - line.text + (p - logText));
            parseError(sim, "expression?");
            return;
        }
        // The search resumes after the closing brace, so each part is checked once.
        p = end;
    }
    a->hasLog = true;
    std::memcpy(a->logText, logText, sizeof logText);
    listAfterChange(sim, reg);
}

}  // namespace kestrel
