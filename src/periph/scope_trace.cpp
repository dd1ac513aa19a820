// The oscilloscope's trace: its rows at the bottom of the user screen, drawn from the samples.
#include "periph/scope_trace.h"

#include "periph/oscilloscope.h"
#include "screen/user_screen.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t normal = 0x07;
constexpr int labelWidth = 3;  // port letter, bit digit, blank

// Between runs a sample shows at once; in a run it waits for the next tick.
void showSampleOutsideRun(Simulator& sim) {
    if (sim.scope.dirty && !sim.scope.running) scopeDraw(sim);
}

}  // namespace

int scopeFirstTraceRow(const Simulator& sim) { return userRowsShown(sim) - sim.scope.channels; }

void scopeDraw(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    s.dirty = false;
    int first = scopeFirstTraceRow(sim);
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

void scopeEraseTrace(Simulator& sim) {
    const Oscilloscope& s = sim.scope;
    if (s.channels == 0) return;
    int first = scopeFirstTraceRow(sim);
    if (sim.userScreen.wantedLimitRow == first) setUserLimitRow(sim, userRowsShown(sim) - 1);
    for (int row = first; row < UserScreen::rows; ++row)
        for (int column = 0; column < UserScreen::columns; ++column) putUserCell(sim, row, column, Cell{' ', normal});
}

void scopeDrawPending(Simulator& sim) {
    if (sim.scope.dirty) scopeDraw(sim);
}

void scopeTraceCycle(Simulator& sim) {
    scopeCycle(sim);
    showSampleOutsideRun(sim);
}

void scopeTracePinChange(Simulator& sim, PinChangeCause cause) {
    scopePinChange(sim, cause);
    showSampleOutsideRun(sim);
}

void scopeTraceRunStarts(Simulator& sim) {
    scopeRunStarts(sim);
    if (sim.scope.on) scopeDraw(sim);
}

void scopeTraceRunEnds(Simulator& sim) {
    scopeDrawPending(sim);
    scopeRunEnds(sim);
}

}  // namespace kestrel
