#include "screen/windows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "screen/line_editor.h"
#include "screen/user_screen.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t horizontal = 0xC4, cross = 0xC5, teeLeft = 0xB4, teeRight = 0xC3;
constexpr uint16_t programSize = 1024;
constexpr uint16_t registerCount = 0x100;
// A depth equal to the size would come round to the same slot as depth 0, hence one less.
constexpr uint16_t historyDepthLimit = TraceHistory::size - 1;
// The ports content stands one row below and six columns right of the ports window's frame geometry.
constexpr int portsRowOffset = 1, portsColumnOffset = 6;

const char commandTitle[] = " Command window \x11- -\x10 Home End Ins Del Esc F3 <Ctrl-Tab> ";
const char keyStrip[] = "\x18 \x19 PgUp PgDn Home End <Ctrl-Tab> ";
// The disassembly window's: C shows the executions, S (when there are source lines) the source.
const char codeKeyStrip[] = "\x18 \x19 PgUp PgDn Home End C <Ctrl-Tab> ";
const char sourceKeyStrip[] = "\x18\x19 PgUp PgDn Home End S C <Ctrl-Tab>";  // fits beside " Disassembly "
// Rows of the disassembly window above the program counter's, in the 132-column layout.
constexpr uint16_t rowsAbovePc = 5;
// Indexed by the window constants, so the order must follow theirs.
const char* const titles[window::count] = {commandTitle, "", " Registers ", " EEPROM ",
                                           " Watch regs ", " Ports ", " Where ", " Disassembly "};

// Registers: a page is the window's rows of 16 over the registers of both banks.
void registersKey(const Simulator&, WindowRecord& w, int k) {
    // With 8 rows a page is 128 registers: End shows 128 to 255, and PgDn from 16 to 143 is cut to
    // that same range, so the page stays full.
    const int page = w.height * 16;
    const int top = registerCount - 1;
    int first = w.first, last = w.last;
    switch (k) {
        case key::Home: first = 0; last = page - 1; break;
        case key::End: last = top; first = last - page + 1; break;
        case key::Up:
            if (first != 0) { first -= 16; last -= 16; }
            break;
        case key::Down:
            if (last < top) { first += 16; last += 16; }
            break;
        case key::PgUp:
            first = first > page ? first - page : 0;
            last = first + page - 1;
            break;
        case key::PgDn:
            last = std::min(last + page, top);
            first = last - page + 1;
            break;
        default: return;
    }
    w.first = static_cast<uint16_t>(std::max(first, 0));
    w.last = static_cast<uint16_t>(std::max(last, 0));
}

// Where: first counts entries back from the newest, between the window's height and the
// instructions executed (at most the history's size less one).
void whereKey(const Simulator& sim, WindowRecord& w, int k) {
    const int n = static_cast<int>(std::min<uint64_t>(sim.run.totalCycles, historyDepthLimit));
    const int h = w.height;
    int first = w.first;
    switch (k) {
        case key::Home: first = n; break;
        case key::End: first = h; break;
        case key::Up:
            if (first < n) ++first;
            break;
        case key::Down:
            if (first > h) --first;
            break;
        case key::PgUp: first = std::min(first + h, n); break;
        // With height 17, first 40 becomes 23, but 30 goes straight to 17, the position where the
        // newest entry is on the bottom row.
        case key::PgDn: first = first > 2 * h ? first - h : h; break;
        default: return;
    }
    w.first = static_cast<uint16_t>(std::max(first, 0));
}

// Disassembly: addresses wrap at the program memory's size.
void disassemblyKey(const Simulator&, WindowRecord& w, int k) {
    const int h = w.height;
    int delta;
    switch (k) {
        case key::Home: w.first = 0; w.last = static_cast<uint16_t>(h - 1); return;
        case key::End:
            w.first = static_cast<uint16_t>(programSize - h);
            w.last = programSize - 1;
            return;
        case key::Up: delta = -1; break;
        case key::Down: delta = 1; break;
        case key::PgUp: delta = -h; break;
        case key::PgDn: delta = h; break;
        default: return;
    }
    // Adding programSize first keeps the sum positive: address 0 moved up by one gives 1023. The
    // two ends wrap separately, so last may be smaller than first.
    w.first = static_cast<uint16_t>((w.first + programSize + delta) % programSize);
    w.last = static_cast<uint16_t>((w.last + programSize + delta) % programSize);
}

// The source view's first line follows the program counter's line, when it has one.
void anchorSourceView(Simulator& sim) {
    const SourcePosition pc = lineAt(sim.lineMap, static_cast<uint16_t>(sim.cpu.pc));
    if (!pc.known()) return;
    sim.screen.sourceFile = pc.file;
    sim.screen.sourceFirst = static_cast<uint16_t>(pc.line > rowsAbovePc ? pc.line - rowsAbovePc : 1);
}

// The lines the source view can page through: the file's text, or up to its last line with code
// when the file was not found.
int sourceLineCount(const Simulator& sim) {
    const LineMap& map = sim.lineMap;
    const uint16_t f = sim.screen.sourceFile;
    if (map.files[f].found) return static_cast<int>(std::min<size_t>(map.files[f].lines.size(), 0xFFFF));
    return map.codeLines[f].empty() ? 1 : map.codeLines[f].back().line;
}

// The movement keys while the disassembly window shows the source: lines of the file.
void sourceViewKey(Simulator& sim, int k) {
    const int h = sim.screen.windows[window::Disassembly].height;
    const int count = std::max(sourceLineCount(sim), 1);
    // End shows the file's last page; the keys may move on until its last line is the top row.
    const int lastFirst = std::max(count - h + 1, 1);
    int first = sim.screen.sourceFirst;
    switch (k) {
        case key::Home: first = 1; break;
        case key::End: first = lastFirst; break;
        case key::Up: --first; break;
        case key::Down: ++first; break;
        case key::PgUp: first -= h; break;
        case key::PgDn: first += h; break;
        default: return;
    }
    sim.screen.sourceFirst = static_cast<uint16_t>(std::clamp(first, 1, count));
}

WindowRecord record(uint16_t top, uint16_t left, uint16_t height, uint16_t width, uint16_t flags, uint16_t first,
                    uint16_t last, uint8_t leftCorner, uint8_t rightCorner, WindowKeyStep step = nullptr) {
    return WindowRecord{top, left, height, width, flags, first, last, leftCorner, rightCorner, step};
}

// Called with 1 to shift and -1 to undo; two shifts in a row would move the origin twice. In the
// wide layout the ports record goes from (1, 80) to (2, 86).
void applyPortsOffset(Simulator& sim, int sign) {
    WindowRecord& w = sim.screen.windows[window::Ports];
    w.top = static_cast<uint16_t>(w.top + sign * portsRowOffset);
    w.left = static_cast<uint16_t>(w.left + sign * portsColumnOffset);
}

}  // namespace

// The left windows have their right corner in column 80, which is also the left border column of
// the right ones; those have theirs in column 131, the last of 132. A frame line takes the row
// above top, hence the gaps between stacked windows. Flags 1 means shown, 3 also able to take the
// focus.
WindowLayout layoutWide() {
    return {record(25, 0, 25, 80, 1, 0, 0, horizontal, cross),
            record(0, 0, 6, 80, 1, 0, 0, horizontal, horizontal),
            record(7, 0, 8, 80, 3, 0, 0x7F, horizontal, teeLeft, registersKey),
            record(16, 0, 4, 80, 1, 0, 0x3F, horizontal, teeLeft),
            record(21, 0, 3, 80, 1, 0, 0, horizontal, teeLeft),
            record(1, 80, 4, 51, 1, 0, 0, teeRight, horizontal),
            record(7, 80, 17, 51, 3, 16, 0, cross, horizontal, whereKey),
            record(25, 80, 25, 51, 3, 0, 25, cross, horizontal, disassemblyKey)};
}

// A width of 79 puts the right corner in column 79, the last of 80. The last three windows are
// hidden, but the ports record keeps row 39 because portsOrigin reads it regardless of the flags.
WindowLayout layoutTall() {
    return {record(25, 0, 25, 79, 1, 0, 0, horizontal, horizontal),
            record(0, 0, 6, 79, 1, 0, 0, horizontal, horizontal),
            record(7, 0, 8, 79, 3, 0, 0x7F, horizontal, horizontal, registersKey),
            record(16, 0, 4, 79, 1, 0, 0x3F, horizontal, horizontal),
            record(21, 0, 3, 79, 1, 0, 0, horizontal, horizontal),
            record(39, 0, 0, 0, 0, 0, 0, teeRight, horizontal),
            record(0, 0, 0, 0, 0, 0, 0, teeRight, horizontal),
            record(0, 0, 0, 0, 0, 0, 0, cross, horizontal)};
}

WindowLayout layoutPlain(uint16_t rows) {
    WindowLayout l{};
    l[window::Command].height = rows;
    l[window::Command].width = 80;
    l[window::Watch].top = 14;
    l[window::Ports].top = 10;
    l[window::Ports].left = 6;
    return l;
}

void putCell(Simulator& sim, int row, int column, Cell cell) {
    Platform& p = sim.platform;
    if (row < 0 || row >= p.rows() || column < 0 || column >= p.stride()) return;
    p.putCell(row, column, cell.ch, cell.attr);
}

void writeRowText(Simulator& sim, int row, int column, const char* text, uint8_t attr, int length) {
    int i = 0;
    for (; i < length && text[i] != '\0' && text[i] != '\n'; ++i)
        putCell(sim, row, column + i, Cell{static_cast<uint8_t>(text[i]), attr});
    for (; i < length; ++i) putCell(sim, row, column + i, Cell{' ', attr});
}

ScreenPosition portsOrigin(const Simulator& sim) {
    const WindowRecord& w = sim.screen.windows[window::Ports];
    return ScreenPosition{w.top, w.left};
}

void refreshWindows(Simulator& sim) {
    if (!sim.screen.windowsShown) return;
    for (int w = window::State; w < window::count; ++w) sim.screen.paintWindow(sim, w, frameNormal);
}

void reanchorWindows(Simulator& sim) {
    ScreenState& s = sim.screen;
    WindowRecord& code = s.windows[window::Disassembly];
    uint16_t pc = static_cast<uint16_t>(sim.cpu.pc % programSize);
    code.first =
        s.layout == ScreenLayout::Wide ? static_cast<uint16_t>((pc + programSize - rowsAbovePc) % programSize) : pc;
    anchorSourceView(sim);
    WindowRecord& where = s.windows[window::Where];
    where.first = where.height;
}

bool sourceViewShown(const Simulator& sim) {
    const ScreenState& s = sim.screen;
    return s.sourceView && s.sourceFile < sim.lineMap.files.size() && hasSourceLines(sim.lineMap);
}

void setSourceView(Simulator& sim, bool on) {
    sim.screen.sourceView = on;
    anchorSourceView(sim);
    if (!sim.screen.windowsShown) return;
    drawDisassemblyTitle(sim, frameNormal);
    sim.screen.paintWindow(sim, window::Disassembly, frameNormal);
}

void drawDisassemblyTitle(Simulator& sim, uint8_t attr) {
    const WindowRecord& r = sim.screen.windows[window::Disassembly];
    if (!(r.flags & windowFlag::Shown) || r.top == 0) return;
    // The corner is also the command window's, which keeps its highlight while it has the focus.
    const Cell corner = sim.platform.cellAt(r.top - 1, r.left);
    drawFrame(sim, window::Disassembly, attr);
    putCell(sim, r.top - 1, r.left, corner);
}

void drawFrame(Simulator& sim, int w, uint8_t attr) {
    if (w < 0 || w >= window::count) return;
    const WindowRecord& r = sim.screen.windows[w];
    if (!(r.flags & windowFlag::Shown) || r.top == 0) return;
    const int row = r.top - 1;
    const int end = r.left + r.width;  // the right corner's column
    // Where the frame line meets the frame of the window to its right, that window's corner stays.
    uint8_t rightCorner = r.rightCorner;
    for (int v = 0; v < window::count; ++v) {
        const WindowRecord& o = sim.screen.windows[v];
        if (v != w && v != window::Ports && (o.flags & windowFlag::Shown) && o.top == r.top && o.left == end)
            rightCorner = o.leftCorner;
    }
    putCell(sim, row, end, Cell{rightCorner, attr});
    for (int c = end - 1; c > r.left; --c) putCell(sim, row, c, Cell{horizontal, attr});
    putCell(sim, row, r.left, Cell{r.leftCorner, attr});
    // Title and marks stay inside the frame line, between the corners.
    int column = r.left + 2;
    auto write = [&](const char* text) {
        for (const char* p = text; *p && column < end; ++p, ++column)
            putCell(sim, row, column, Cell{static_cast<uint8_t>(*p), attr});
    };
    if (w == window::Disassembly && sourceViewShown(sim)) {
        // The file's name in place of the title.
        std::string title(1, ' ');
        title += shownName(sim.lineMap.files[sim.screen.sourceFile]);
        title += ' ';
        write(title.c_str());
        sim.screen.titledFile = sim.screen.sourceFile;
    } else {
        write(titles[w]);
        if (w == window::Disassembly) sim.screen.titledFile = 0xFFFF;
    }
    if (w == window::Command) {
        column += 2;
        write(sim.console.insertMode ? " [INS] " : " [OVR] ");
    } else if (attr == frameFocused) {
        write(w != window::Disassembly ? keyStrip : hasSourceLines(sim.lineMap) ? sourceKeyStrip : codeKeyStrip);
    }
}

void drawAllFrames(Simulator& sim, int focusedWindow) {
    ScreenState& s = sim.screen;
    bool offset = s.portsOffsetApplied;
    if (offset) applyPortsOffset(sim, -1);
    for (int w = 0; w < window::count; ++w) drawFrame(sim, w, frameNormal);
    if (s.windowsShown) {
        applyPortsOffset(sim, 1);
        s.portsOffsetApplied = true;
    }
    // Drawn last so that the normal frames do not paint over highlighted corners shared with a
    // neighbour.
    drawFrame(sim, focusedWindow, frameFocused);
}

bool windowTakesFocus(const Simulator& sim, int w) {
    if (w < 0 || w >= window::count) return false;
    const WindowRecord& r = sim.screen.windows[w];
    return (r.flags & windowFlag::Shown) && (r.flags & windowFlag::TakesFocus) && r.keyStep;
}

void runWindowKeyHandler(Simulator& sim, int w) {
    if (!windowTakesFocus(sim, w)) return;
    drawFrame(sim, w, frameFocused);
    sim.screen.paintWindow(sim, w, frameFocused);
    for (;;) {
        int k = waitKey(sim);
        // The keyboard gone for good: the program is ending, nothing is drawn back.
        if (k == key::EndOfInput) return;
        if (k == key::CtrlTab) break;
        if (k == key::F11) {
            rebuildScreen(sim, w);
            // A rebuild for a smaller display may have taken the window away.
            if (!windowTakesFocus(sim, w)) return;
        } else if (w == window::Disassembly && (k == 'S' || k == 's') && hasSourceLines(sim.lineMap)) {
            setSourceView(sim, !sim.screen.sourceView);
            drawFrame(sim, w, frameFocused);
        } else if (w == window::Disassembly && (k == 'C' || k == 'c')) {
            sim.screen.executionCounts = !sim.screen.executionCounts;
        } else if (w == window::Disassembly && sourceViewShown(sim)) {
            sourceViewKey(sim, k);
        } else {
            WindowRecord& r = sim.screen.windows[w];
            r.keyStep(sim, r, k);
        }
        sim.screen.paintWindow(sim, w, frameFocused);
    }
    drawFrame(sim, w, frameNormal);
    sim.screen.paintWindow(sim, w, frameNormal);
}

}  // namespace kestrel
