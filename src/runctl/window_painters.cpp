/*
 * Turns simulator state such as registers, EEPROM, trace history and execution counts into rows of
 * text on the screen. paintWindow picks a painter by window number; the painter looks up its
 * window's record through shownWindow and leaves at once on null. The painters that scroll start
 * at a position kept in sim.screen and stop at the window's height. The disassembly painter hands
 * its whole area to paintSourceRows while the source view is shown.
 */
#include "runctl/window_painters.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "files/source_listing.h"
#include "inspect/disassembler.h"
#include "inspect/register_display.h"
#include "runctl/state_report.h"
#include "screen/watch_registers.h"
#include "screen/windows.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr int stateColumns = 79;
constexpr uint16_t programSize = 1024;

// Null means hidden. w indexes the window table unchecked, so callers pass the window constants.
const WindowRecord* shownWindow(const Simulator& sim, int w) {
    const WindowRecord& r = sim.screen.windows[w];
    return (r.flags & windowFlag::Shown) ? &r : nullptr;
}

}  // namespace

void paintStateWindow(Simulator& sim) {
    // The record serves only as the visibility test here: the six lines go to fixed screen rows 0
    // to 5.
    if (!shownWindow(sim, window::State)) return;
    char text[displayLineSize];
    writeRowText(sim, 0, 0, totalLine(sim).text, frameNormal, stateColumns);
    writeRowText(sim, 1, 0, deltaLine(sim).text, frameNormal, stateColumns);
    writeRowText(sim, 2, 0, stopwatchLine(sim).text, frameNormal, stateColumns);
    // text is shared with the status line below, so each line must be written out before the next
    // one is formatted.
    formatStackLine(sim, text);
    writeRowText(sim, 3, 0, text, frameNormal, stateColumns);
    formatStatusLine(sim, text);
    writeRowText(sim, 4, 0, text, frameNormal, stateColumns);
    writeRowText(sim, 5, 0, disassembleLine(sim, sim.cpu.pc).text, frameNormal, stateColumns);
}

void paintRegistersWindow(Simulator& sim, uint8_t attr) {
    const WindowRecord* w = shownWindow(sim, window::Registers);
    if (!w) return;
    int row = w->top;
    // Rows begin on multiples of 16: first 0x25 and last 0x4F give rows 0x20, 0x30 and 0x40. start
    // is an int so that it can reach 0x100 and end the loop; eight bits would wrap to 0.
    for (int start = w->first & 0xF0; start <= w->last && start < 0x100 && row < w->top + w->height; start += 16) {
        char text[displayLineSize + 8];
        // The prefix is six characters for any start below 0x100, and the eight extra bytes of the
        // buffer make room for it ahead of the formatted row.
        int n = std::snprintf(text, sizeof text, " %3x: ", start);
        formatRegisterRow(sim, static_cast<uint8_t>(start), false, text + n);
        writeRowText(sim, row++, 0, text, attr, stateColumns);
    }
}

void paintEepromWindow(Simulator& sim, uint8_t attr) {
    const WindowRecord* w = shownWindow(sim, window::Eeprom);
    if (!w) return;
    int row = w->top;
    for (int a = w->first & 0xF0; a <= w->last && row < w->top + w->height; a += 16) {
        char text[displayLineSize];
        formatEepromRow(sim, static_cast<uint16_t>(a), static_cast<uint16_t>(a + 15), text);
        writeRowText(sim, row++, 0, text, attr, stateColumns);
    }
}

void paintWatchWindow(Simulator& sim) {
    const WindowRecord* w = shownWindow(sim, window::Watch);
    if (!w) return;
    // Empty text blanks each row across the window. This has to come before drawWatchItems, or it
    // would wipe the items just drawn.
    for (int r = 0; r < w->height; ++r) writeRowText(sim, w->top + r, w->left, "", frameNormal, w->width);
    drawWatchItems(sim);
}

void paintPortsWindow(Simulator& sim) {
    const WindowRecord* w = shownWindow(sim, window::Ports);
    if (!w) return;
    ScreenPosition origin = portsOrigin(sim);
    writeRowText(sim, origin.row - 1, origin.column + 3, "7    6    5    4    3    2    1    0", frameNormal,
                 w->width - 9);
    processPinChanges(sim, PinChangeCause::Other);
}

void paintWhereWindow(Simulator& sim, uint8_t attr) {
    const WindowRecord* w = shownWindow(sim, window::Where);
    if (!w) return;
    const TraceHistory& history = sim.traceHistory;
    const size_t width = w->width - 4u;
    // The history is a ring, and first counts back from index. Adding size before subtracting
    // keeps the unsigned value from going below zero: with a size of 16, index 3 and first 5, the
    // slot is (3 + 16 - 5) % 16 = 14. Rows further down step forward through the ring.
    unsigned slot = (history.index + TraceHistory::size - w->first % TraceHistory::size) % TraceHistory::size;
    for (int r = 0; r < w->height; ++r) {
        uint16_t address = history.entries[slot];
        std::string text;
        // Entries from 0x2000 up get no text, but their row is still written, which erases what
        // stood there.
        if (address < 0x2000) {
            text = disassembleLine(sim, address).text;
            // The source position at the right edge, or a blank after a longer line (cut at the edge).
            const std::string position = positionText(sim.lineMap, lineAt(sim.lineMap, address));
            if (!position.empty()) {
                // With width 60 and a 12-character position, a 20-character text is padded to
                // column 48, so the position ends at 60. A 55-character text puts it at column 56
                // and the end is cut. The comparison keeps the unsigned subtraction from wrapping.
                const size_t column = std::max(text.size() + 1, width > position.size() ? width - position.size() : 0);
                text.append(column - text.size(), ' ');
                text += position;
            }
        }
        writeRowText(sim, w->top + r, w->left + 4, text.c_str(), attr, static_cast<int>(width));
        slot = (slot + 1) % TraceHistory::size;
    }
}

namespace {

// The executions column of a row: seven places and a blank, blank for a row without code.
constexpr int countWidth = 8;
std::string executionsColumn(bool code, uint64_t executions) {
    if (!code) return std::string(countWidth, ' ');
    char text[32];
    std::snprintf(text, sizeof text, "%7llu ", static_cast<unsigned long long>(executions));
    return text;
}

// A source line's executions: those of its word that ran most often. False for a line without code.
bool lineExecutions(const Simulator& sim, SourcePosition position, uint64_t& executions) {
    bool code = false;
    executions = 0;
    for (int a = 0; a < programWords; ++a)
        if (sim.lineMap.byAddress[a] == position) {
            code = true;
            // The maximum, not the sum: a line whose two words ran 5 and 2 times shows 5.
            executions = std::max(executions, sim.profile.executions[a]);
        }
    // Kept apart from the count so that code that has not run shows 0, while a line without code
    // shows blanks.
    return code;
}

// The source of the file the view is in, from its first line; the program counter's line in
// reverse video.
void paintSourceRows(Simulator& sim, const WindowRecord& w, uint8_t attr) {
    constexpr uint8_t pcLine = 0x70;
    const ScreenState& s = sim.screen;
    const SourceFile& file = sim.lineMap.files[s.sourceFile];
    const auto& code = sim.lineMap.codeLines[s.sourceFile];
    // Without the source text, the last entry of codeLines sets the limit. The empty test must
    // come first, because back() needs an element.
    const uint32_t lines = file.found ? static_cast<uint32_t>(file.lines.size()) : code.empty() ? 0 : code.back().line;
    const SourcePosition pc = lineAt(sim.lineMap, static_cast<uint16_t>(sim.cpu.pc));
    if (s.titledFile != s.sourceFile) drawDisassemblyTitle(sim, attr);
    for (int r = 0; r < w.height; ++r) {
        const uint32_t n = s.sourceFirst + static_cast<uint32_t>(r);
        const SourcePosition position{s.sourceFile, static_cast<uint16_t>(n)};
        std::string text;
        if (n <= lines && n <= 0xFFFF) {
            if (s.executionCounts) {
                uint64_t executions = 0;
                bool code = lineExecutions(sim, position, executions);
                text = executionsColumn(code, executions);
            }
            text += sourceRowText(sim, position);
        }
        writeRowText(sim, w.top + r, w.left + 1, text.c_str(), position == pc ? pcLine : attr, w.width - 1);
    }
}

}  // namespace

void paintDisassemblyWindow(Simulator& sim, uint8_t attr) {
    const WindowRecord* w = shownWindow(sim, window::Disassembly);
    if (!w) return;
    if (sourceViewShown(sim)) {
        paintSourceRows(sim, *w, attr);
        return;
    }
    if (sim.screen.titledFile != 0xFFFF) drawDisassemblyTitle(sim, attr);
    // Reduced like the row addresses below, so that the two can match: a pc of 1030 marks row
    // address 6.
    uint16_t pc = static_cast<uint16_t>(sim.cpu.pc % programSize);
    for (int r = 0; r < w->height; ++r) {
        // The listing wraps at the end of the program: with first 1020, row 5 shows address 1.
        uint16_t a = static_cast<uint16_t>((w->first + r) % programSize);
        // The marker has its own three columns, left + 1 to left + 3; writing it empty on the
        // other rows removes an old arrow.
        writeRowText(sim, w->top + r, w->left + 1, a == pc ? "-> " : "", attr, 3);
        int left = 4;
        if (sim.screen.executionCounts) {
            const std::string column = executionsColumn(true, sim.profile.executions[a]);
            writeRowText(sim, w->top + r, w->left + left, column.c_str(), attr, countWidth);
            // The disassembly moves from offset 4 to 12, and its width below shrinks by the same
            // amount, so the right edge stays put.
            left += countWidth;
        }
        writeRowText(sim, w->top + r, w->left + left, disassembleLine(sim, a).text, attr, w->width - left);
    }
}

void paintWindow(Simulator& sim, int w, uint8_t attr) {
    switch (w) {
        case window::State: paintStateWindow(sim); break;
        case window::Registers: paintRegistersWindow(sim, attr); break;
        case window::Eeprom: paintEepromWindow(sim, attr); break;
        case window::Watch: paintWatchWindow(sim); break;
        case window::Ports: paintPortsWindow(sim); break;
        case window::Where: paintWhereWindow(sim, attr); break;
        case window::Disassembly: paintDisassemblyWindow(sim, attr); break;
        // A number without a painter here draws nothing.
        default: break;
    }
}

}  // namespace kestrel
