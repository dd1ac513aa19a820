// list shows the program's source around the program counter or a place given; showsource
// switches the disassembly window to the source.
#include "files/source_listing.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "files/source_files.h"
#include "screen/windows.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint32_t listRows = 10;
// Rows above the centre line: a listing around line n starts at n - 5.
constexpr uint32_t rowsAbove = 5;

bool allDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// Expects digits only. The cap after each digit keeps the next step well inside 32 bits, so a long
// number cannot wrap round to a small line.
uint32_t decimalLine(const char* text) {
    uint32_t n = 0;
    for (; *text; ++text) n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(*text - '0'), 65536);
    return n;
}

// Where the listing asked for starts: a centre line, or the line to go on from. False when the
// argument could not be used; its message is printed.
bool listStart(Simulator& sim, uint16_t& file, uint32_t& first) {
    const LineMap& map = sim.lineMap;
    CommandLine& line = sim.line;
    const SourceListState& state = sim.sourceList;
    const SourcePosition pc = lineAt(map, static_cast<uint16_t>(sim.cpu.pc));
    SourcePosition centre{};
    uint32_t centreLine = 0;
    if (!nextToken(line, line.tokenBuffer)) {
        // After a loop back to the same address the cycle count differs, so the listing centres
        // again. The bounds check turns away the initial noFile and keeps the index valid for
        // cmdList.
        if (state.file < map.files.size() && state.pc == sim.cpu.pc && state.totalCycles == sim.run.totalCycles) {
            file = state.file;
            // May lie one past the end of the file; cmdList then answers with the file's line
            // count.
            first = state.nextLine;
            return true;
        }
        if (!pc.known()) {
            sim.console.printf("no source line at %04x\n", static_cast<unsigned>(sim.cpu.pc % programWords));
            return false;
        }
        centre = pc;
        centreLine = pc.line;
    } else if (allDigits(line.tokenBuffer)) {
        // A line of the program counter's file, or of the file listed last.
        const uint16_t shown = pc.known() ? pc.file : state.file;
        if (shown >= map.files.size()) {
            parseError(sim, "no source line at the program counter: give FILE:LINE");
            return false;
        }
        centre.file = shown;
        centreLine = decimalLine(line.tokenBuffer);
    } else {
        std::string_view name;
        uint32_t number = 0;
        // On success name is a view into the token buffer with no NUL of its own, hence the
        // precision when it is printed.
        if (splitSourcePosition(line.tokenBuffer, name, number)) {
            const int found = findSourceFile(map, name);
            if (found < 0) {
                char message[CommandLine::size + 40];
                std::snprintf(message, sizeof message, "no source file %.*s in the program",
                              static_cast<int>(name.size()), name.data());
                parseError(sim, message);
                return false;
            }
            centre.file = static_cast<uint16_t>(found);
            centreLine = number;
        } else {
            uint32_t address = 0;
            switch (programAddressToken(sim, address)) {
            case AddressToken::Value: break;
            case AddressToken::Refused: return false;
            case AddressToken::NotValue: parseError(sim, "number?"); return false;
            }
            centre = lineAt(map, static_cast<uint16_t>(address));
            if (!centre.known()) {
                sim.console.printf("no source line at %04x\n", static_cast<unsigned>(address % programWords));
                return false;
            }
            centreLine = centre.line;
        }
    }
    file = centre.file;
    // Comparing before subtracting keeps the unsigned value from wrapping: centre 42 starts at 37,
    // centres 0 to 6 start at 1.
    first = centreLine > rowsAbove ? centreLine - rowsAbove : 1;
    return true;
}

}  // namespace

// Looks up the words of each range until one belongs to the line, so a line with several words is
// marked when one is covered. The bound by programWords is needed because lineAt wraps addresses
// and could match words outside the range.
bool lineHasBreakpoint(const Simulator& sim, SourcePosition position) {
    const StickyBreakpoints& sticky = sim.breakpoints;
    if (!sticky.on || !position.known()) return false;
    for (int i = 0; i < sticky.count; ++i)
        for (uint32_t a = sticky.ranges[i].from; a <= sticky.ranges[i].to && a < programWords; ++a)
            if (lineAt(sim.lineMap, static_cast<uint16_t>(a)) == position) return true;
    return false;
}

std::string sourceRowText(const Simulator& sim, SourcePosition position) {
    std::string row = lineAt(sim.lineMap, static_cast<uint16_t>(sim.cpu.pc)) == position ? "->" : "  ";
    row += lineHasBreakpoint(sim, position) ? '*' : ' ';
    char number[16];
    // The number ends in a digit, so the trimming loop below stops there at the latest, even when
    // the text is empty or absent.
    std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(position.line));
    row += number;
    if (const std::string* text = lineText(sim.lineMap, position)) {
        row += "  ";
        appendSourceText(row, *text);
    }
    while (row.back() == ' ') row.pop_back();
    return row;
}

// list [FILE:LINE | LINE | ADDR]
void cmdList(Simulator& sim, int) {
    if (!hasSourceLines(sim.lineMap)) {
        sim.console.print("no source lines in the program\n");
        return;
    }
    uint16_t file = 0;
    uint32_t first = 0;
    if (!listStart(sim, file, first)) return;
    SourceFile& source = sim.lineMap.files[file];
    if (!source.found) {
        // Records that the absence has been told; list itself repeats the message each time it is
        // asked.
        source.absenceNamed = true;
        sim.console.printf("source file %s not found\n", source.name.c_str());
        return;
    }
    // Positions count lines in 16 bits.
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(source.lines.size()), 0xFFFF);
    // first is at least 1, so an empty file ends here too, and the loop below has at least one row
    // to show.
    if (first > count) {
        sim.console.printf("%.*s has %u lines\n", static_cast<int>(shownName(source).size()), shownName(source).data(),
                           static_cast<unsigned>(count));
        return;
    }
    const uint32_t last = std::min(first + listRows - 1, count);
    for (uint32_t n = first; n <= last; ++n) {
        std::string row = sourceRowText(sim, SourcePosition{file, static_cast<uint16_t>(n)});
        row += '\n';
        sim.console.print(row.c_str());
    }
    sim.sourceList = SourceListState{file, last + 1, sim.cpu.pc, sim.run.totalCycles};
}

// showsource [ON | OFF]
void cmdShowSource(Simulator& sim, int) {
    // Starts as the present setting; what parseOnOff leaves here is applied and reported.
    bool on = sim.screen.sourceView;
    parseOnOff(sim, on);
    setSourceView(sim, on);
    sim.console.printf("Source in the disassembly window: %s\n", on ? "ON" : "OFF");
}

}  // namespace kestrel
