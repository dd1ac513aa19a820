// The breakpoints command (sticky address breakpoints) and regbreakpoints / bregisters.
#include <cstdio>
#include <cstring>

#include "inspect/expression.h"
#include "runctl/breakpoint_additions.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr int stickyEntriesPerLine = 5;
constexpr int regEntriesPerLine = 3;
// The longest entry, such as "RW 010 -> 01f & 0f = 05", takes 23 characters, so at least three
// blanks separate the columns.
constexpr size_t regEntryWidth = 26;

// Takes an ON or OFF word; true when the line holds more text, separators alone included (the
// switch parser steps over them when it finds no word).
bool switchThenMoreText(Simulator& sim, bool& sw) {
    CommandLine& line = sim.line;
    uint16_t start = line.pos;
    parseOnOff(sim, sw);
    bool onlySeparators = line.pos != start && line.tokenBuffer[0] == '\0';
    skipBlanks(line);
    return !line.atEnd() || onlySeparators;
}

// Evaluates the token just scanned (or the text after a prefix letter in it); true when it is a
// value below 0x100.
bool byteValue(Simulator& sim, char* text, uint16_t& dest) {
    uint32_t v = 0;
    // On failure dest keeps its old value.
    if (!parseValue(sim, text, v) || v > 0xFF) return false;
    dest = static_cast<uint16_t>(v);
    return true;
}

// Reads one entry into e; false on a malformed entry. end is set when no token was left.
bool readRegEntry(Simulator& sim, RegBreakpoint& e, bool& end) {
    CommandLine& line = sim.line;
    char* token = line.tokenBuffer;
    // The defaults matter: without a prefix letter the entry watches reads and writes, and without
    // a mask all eight bits are compared.
    e = RegBreakpoint{};
    end = !nextToken(line, token);
    // Running out of tokens is no error, so the caller must test end before it stores e.
    if (end) return true;
    // Skips the prefix letter, if there is one, so that only the text after it is evaluated. As an
    // example of a whole entry, "w5,9&3=1" gives access 2, first 5, last 9, mask 3 and value 1;
    // writing 5 to register 7 then hits, because 5 & 3 is 1.
    char* expression = token;
    if (token[0] == 'R' || token[0] == 'r') {
        e.access = 1;
        ++expression;
    } else if (token[0] == 'W' || token[0] == 'w') {
        e.access = 2;
        ++expression;
    }
    uint16_t v = 0;
    if (!byteValue(sim, expression, v)) return false;
    e.first = e.last = v;
    if (line.current() == ',') {
        // A range may not run backwards, but both ends may be equal.
        if (!nextToken(line, token) || !byteValue(sim, token, v) || v < e.first) return false;
        e.last = v;
    }
    bool masked = false;
    if (line.current() == '&') {
        // The & is stepped over by hand, while the comma and the equals sign are left to
        // nextToken.
        ++line.pos;
        if (!nextToken(line, token) || !byteValue(sim, token, v)) return false;
        e.mask = static_cast<uint8_t>(v);
        masked = true;
    }
    if (line.current() == '=') {
        if (!nextToken(line, token) || !byteValue(sim, token, v)) return false;
        e.valueTest = 1;
        e.value = static_cast<uint8_t>(v);
    } else if (masked) {
        return false;  // a mask means nothing without a value to compare with
    }
    return true;
}

// Entries without additions stand perLine to a line; one with additions ends the line before it
// and has a line of its own, with the lines of its additions under it.
template <typename PrintEntry>
void listEntries(Simulator& sim, int count, int perLine, const BreakAdditions* additions, bool reg, PrintEntry print) {
    int onLine = 0;
    for (int i = 0; i < count; ++i) {
        const bool own = additions[i].any();
        if (own && onLine != 0) sim.console.print("\n");
        print(i);
        ++onLine;
        if (own) {
            sim.console.print("\n");
            listBreakAdditions(sim, additions[i], reg, i);
            onLine = 0;
        } else if (onLine == perLine && i + 1 < count) {
            sim.console.print("\n");
            onLine = 0;
        }
    }
    if (onLine != 0) sim.console.print("\n");
}

}  // namespace

void listStickyBreakpoints(Simulator& sim) {
    const StickyBreakpoints& sticky = sim.breakpoints;
    if (sticky.count == 0) {
        sim.console.print("no sticky breakpoints\n");
        return;
    }
    sim.console.printf("Sticky breakpoints %s\n", sticky.on ? "ON" : "OFF");
    listEntries(sim, sticky.count, stickyEntriesPerLine, sticky.additions.data(), false, [&](int i) {
        const BreakRange& r = sticky.ranges[i];
        if (r.from == r.to) sim.console.printf("%04x          ", r.from);
        else sim.console.printf("%04x -> %04x  ", r.from, r.to);
    });
}

void listRegBreakpoints(Simulator& sim) {
    const RegBreakpoints& list = sim.regBreakpoints;
    if (list.count == 0) {
        sim.console.print("no reg breakpoints\n");
        return;
    }
    sim.console.printf("Reg breakpoints %s\n", list.on ? "ON" : "OFF");
    listEntries(sim, list.count, regEntriesPerLine, list.additions.data(), true, [&](int i) {
        const RegBreakpoint& e = list.entries[i];
        char text[64];
        size_t n = 0;
        auto add = [&](const char* format, unsigned a, unsigned b = 0) {
            int k = std::snprintf(text + n, sizeof text - n, format, a, b);
            if (k > 0) n += static_cast<size_t>(k);
        };
        std::strcpy(text, e.access == 3 ? "RW " : e.access == 1 ? "R  " : "W  ");
        n = 3;
        if (e.first == e.last) add("%03x", e.first);
        else add("%03x -> %03x", e.first, e.last);
        if (e.mask != 0xFF) add(" & %02x", e.mask);
        if (e.valueTest) add(" = %02x", e.value);
        while (n < regEntryWidth) text[n++] = ' ';
        text[n] = '\0';
        sim.console.print(text);
    });
}

void cmdBreakpoints(Simulator& sim, int) {
    StickyBreakpoints& sticky = sim.breakpoints;
    const StickyBreakpoints before = sticky;
    if (switchThenMoreText(sim, sticky.on)) {
        int n = 0;
        RangeResult result = RangeResult::Ok;
        while (n < StickyBreakpoints::capacity) {
            uint16_t first = 0, second = 0;
            result = parseBoundedRange(sim, first, second, programWords - 1);
            if (result != RangeResult::Ok) break;
            sticky.ranges[n++] = BreakRange{first, second};
        }
        sticky.additions = {};  // a new list brings no additions, whatever it replaced
        if (result == RangeResult::Refused) {
            // A source position that cannot be used changes nothing, the switch word included.
            sticky = before;
            return;
        } else if (result == RangeResult::Error || n == 0) {
            sticky.count = 0;
            sticky.on = false;
        } else {
            sticky.count = static_cast<uint16_t>(n);
            sticky.on = true;
        }
    }
    listStickyBreakpoints(sim);
}

void cmdRegBreakpoints(Simulator& sim, int) {
    RegBreakpoints& list = sim.regBreakpoints;
    if (switchThenMoreText(sim, list.on)) {
        list.count = 0;
        list.additions = {};
        bool ok = true;
        while (list.count < RegBreakpoints::capacity) {
            bool end = false;
            RegBreakpoint entry;
            if (!readRegEntry(sim, entry, end)) {
                ok = false;
                break;
            }
            if (end) break;
            list.entries[list.count++] = entry;
        }
        if (!ok || list.count == 0) {
            parseError(sim, "syntax?");
            list.count = 0;
            list.on = false;
        } else {
            list.on = true;
        }
    }
    listRegBreakpoints(sim);
}

}  // namespace kestrel
