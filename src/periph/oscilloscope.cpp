#include "periph/oscilloscope.h"

#include "cpu/device_pins.h"
#include "inspect/expression.h"
#include "periph/pin_names.h"
#include "screen/line_editor.h"
#include "screen/user_screen.h"
#include "screen/windows.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t normal = 0x07, inputColour = 0x02, outputColour = 0x04;
constexpr int labelWidth = 3;  // port letter, bit digit, blank
constexpr int userColumns = UserScreen::columns;

// The TRIS bit of a channel's pin (MCLR, port A bit 7, has none: it reads 0 here).
bool pinIsInput(const Cpu& cpu, const PinRef& p) { return !chipDrivesPin(cpu, p); }

// The level the change test follows: the input bit of an input, the latch bit of an output.
bool watchedLevel(const Cpu& cpu, const PinRef& p) { return pinSeenHigh(cpu, p); }

Cell sampleCell(const Cpu& cpu, const PinRef& p) {
    bool input = pinIsInput(cpu, p) || (p.port == 0 && p.bit == 7);
    bool high = (input ? portInputBits(cpu, p.port) : portLatch(cpu, p.port)) & pinMask(p);
    return Cell{static_cast<uint8_t>(high ? '-' : '_'), input ? inputColour : outputColour};
}

int firstTraceRow(const Simulator& sim) { return userRowsShown(sim) - sim.scope.channels; }

void takeSample(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    for (int c = 0; c < s.channels; ++c) s.history[c][s.head] = sampleCell(sim.cpu, s.pin[c]);
    s.head = static_cast<uint16_t>((s.head + 1) % s.width);
    if (s.head == s.tail) s.tail = static_cast<uint16_t>((s.tail + 1) % s.width);
    // Inside a run the drawing waits for the next tick; between runs it is at once.
    if (s.running) s.dirty = true;
    else scopeDraw(sim);
}

// Off: the rows go back to the program's output, blank.
void switchOff(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    if (s.channels > 0) {
        int first = firstTraceRow(sim);
        if (sim.userScreen.wantedLimitRow == first) setUserLimitRow(sim, userRowsShown(sim) - 1);
        for (int row = first; row < UserScreen::rows; ++row)
            for (int column = 0; column < userColumns; ++column) putUserCell(sim, row, column, Cell{' ', normal});
    }
    s.on = s.onChange = s.dirty = false;
    s.channels = 0;
    s.countdown = 0;
    s.head = s.tail = 0;
    updateScopeMasks(sim);
}

}  // namespace

void updateScopeMasks(Simulator& sim) {
    const Oscilloscope& s = sim.scope;
    if (!s.on || s.onChange) sim.timers.clear(timer::Oscilloscope);
    sim.setCycleService(cycleService::Oscilloscope, s.on && !s.onChange);
    sim.setPinWatcher(pinWatch::ScopeChange, s.on && s.onChange);
}

void scopeCycle(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    const uint64_t due = sim.timers.due[timer::Oscilloscope];
    if (sim.run.runCycles != due || s.channels == 0) return;
    takeSample(sim);
    sim.timers.set(timer::Oscilloscope, due + s.interval);
}

void scopePinChange(Simulator& sim, PinChangeCause) {
    Oscilloscope& s = sim.scope;
    bool changed = false;
    for (int c = 0; c < s.channels; ++c) {
        uint8_t dir = pinIsInput(sim.cpu, s.pin[c]);
        uint8_t level = watchedLevel(sim.cpu, s.pin[c]);
        if (dir != s.lastDir[c] || level != s.lastLevel[c]) changed = true;
        s.lastDir[c] = dir;
        s.lastLevel[c] = level;
    }
    if (changed) takeSample(sim);
}

void scopeTakePinState(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    for (int c = 0; c < s.channels; ++c) {
        s.lastDir[c] = pinIsInput(sim.cpu, s.pin[c]);
        s.lastLevel[c] = watchedLevel(sim.cpu, s.pin[c]);
    }
}

void scopeResetStarts(Simulator& sim) {
    sim.scope.channelsInReset = sim.scope.channels;
    sim.scope.channels = 0;
}

void scopePinsReset(Simulator& sim) {
    sim.scope.channels = sim.scope.channelsInReset;
    if (sim.scope.on) scopeTakePinState(sim);
}

void scopeRestart(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    s.head = s.tail = 0;
    s.countdown = s.interval;
    s.dirty = false;
}

void scopeDraw(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    s.dirty = false;
    int first = firstTraceRow(sim);
    for (int c = 0; c < s.channels; ++c) {
        int row = first + c;
        putUserCell(sim, row, 0, Cell{static_cast<uint8_t>('A' + s.pin[c].port), normal});
        putUserCell(sim, row, 1, Cell{static_cast<uint8_t>('0' + s.pin[c].bit), normal});
        putUserCell(sim, row, 2, Cell{' ', normal});
        int column = labelWidth;
        for (int i = s.tail; i != s.head; i = (i + 1) % s.width) putUserCell(sim, row, column++, s.history[c][i]);
        // The rest of the trace's width is blank until samples fill it.
        for (; column < labelWidth + s.width - 1; ++column) putUserCell(sim, row, column, Cell{' ', normal});
    }
}

void scopeRunStarts(Simulator& sim) {
    const Oscilloscope& s = sim.scope;
    // Between runs the countdown holds the cycles to the next sample; in a run its timer does.
    if (s.on && !s.onChange && s.countdown != 0)
        sim.timers.set(timer::Oscilloscope, sim.run.runCycles + s.countdown);
    else
        sim.timers.clear(timer::Oscilloscope);
    sim.scope.running = true;
    if (sim.scope.on) scopeDraw(sim);
}

void scopeDrawPending(Simulator& sim) {
    if (sim.scope.dirty) scopeDraw(sim);
}

void scopeRunEnds(Simulator& sim) {
    const uint64_t due = sim.timers.due[timer::Oscilloscope];
    if (due != TimerQueue::never) {
        sim.scope.countdown = static_cast<uint32_t>(due - sim.run.runCycles);
        sim.timers.clear(timer::Oscilloscope);
    }
    scopeDrawPending(sim);
    sim.scope.running = false;
}

// oscope [interval pin [pin ...] | OFF]
void cmdOscope(Simulator& sim, int) {
    Oscilloscope& s = sim.scope;
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (line.atEnd()) {
        if (s.channels == 0) return;
        swapScreens(sim);
        scopeDraw(sim);
        sim.platform.present();
        waitKey(sim);
        swapScreens(sim);
        return;
    }
    uint16_t start = line.pos;
    if (nextToken(line, line.tokenBuffer) && equalNoCase(line.tokenBuffer, "OFF") == 0) {
        switchOff(sim);
        return;
    }
    line.pos = start;
    switchOff(sim);

    // A first word that reads as a pin name was likely meant as one, and the interval left out.
    bool warn = false;
    if (upperAscii(line.current()) != 'R') {
        PinRef ignored;
        warn = readPinName(sim, true, ignored);
    }
    line.pos = start;
    uint32_t interval = 0;
    if (!nextToken(line, line.tokenBuffer) || !parseValue(sim, line.tokenBuffer, interval)) {
        parseError(sim, "syntax?");
        return;
    }
    std::array<PinRef, Oscilloscope::maxChannels> pins{};
    int count = 0;
    for (skipBlanks(line); count < Oscilloscope::maxChannels && !line.atEnd(); skipBlanks(line))
        if (!readPinName(sim, false, pins[count++])) return;
    if (count == 0) {
        parseError(sim, "syntax?");
        return;
    }

    s.pin = pins;
    s.channels = static_cast<uint16_t>(count);
    s.interval = s.countdown = interval;
    s.onChange = interval == 0;
    s.on = true;
    s.head = s.tail = 0;
    if (s.onChange) scopeTakePinState(sim);
    updateScopeMasks(sim);
    if (sim.userScreen.wantedLimitRow == userRowsShown(sim) - 1) setUserLimitRow(sim, firstTraceRow(sim));
    scopeDraw(sim);
    if (warn) sim.console.print("Warning: did you forget the frequency?\n");
}

}  // namespace kestrel
