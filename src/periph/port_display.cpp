// The port pin display: each port's pins drawn as they change, at the ports origin of the layout,
// and the rows of the user screen it takes from the program's output.
#include "cpu/device_pins.h"
#include "periph/oscilloscope.h"
#include "periph/port_keys.h"
#include "screen/user_screen.h"
#include "screen/windows.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The user screen gives way to the port pin display: rows S and S + 1 are blanked before the
// table is printed, and afterwards the program's output region ends above it (or wherever the
// watch registers or the oscilloscope need the rows).
int portRegionRow(const Simulator& sim) { return sim.screen.windowsShown ? 13 : 10; }

}  // namespace

void clearPortRegion(Simulator& sim) {
    int s = portRegionRow(sim);
    for (int row = s; row <= s + 1; ++row)
        for (int column = 0; column < UserScreen::columns; ++column) putUserCell(sim, row, column, Cell{' ', 0x07});
}
void updatePortDisplayMasks(Simulator& sim) {
    sim.setPinWatcher(pinWatch::PortDisplay, sim.ports.showPortStatus);
    sim.setPinWatcher(pinWatch::PortsWindow, sim.screen.portsWindowShown);
}

void invalidatePortDisplay(Simulator& sim) { sim.ports.displayStale = true; }
namespace {

constexpr uint8_t plain = 0x07, highInput = 0x70, highOutput = 0x27, lowOutput = 0x04;

// One pin's six cells: its state on the port's row, its level (inputs only) on the row below.
void drawPin(Simulator& sim, int row, int column, const PortDisplayCache& port, int p, int bit) {
    uint8_t mask = static_cast<uint8_t>(bitTable[bit]);
    char state = ' ', sign = ' ';
    uint8_t attr = plain;
    char level[5] = "    ";
    if (!(port.implemented & mask)) {
        // a missing pin stays blank
    } else if ((port.tris & mask) || (p == 0 && bit == 7)) {
        // an input, and always the MCLR pin
        bool high = port.inputs & mask;
        state = 'I';
        sign = high ? '+' : '-';
        attr = high ? highInput : plain;
        std::snprintf(level, sizeof level, "%04X", port.levels[bit]);
    } else {
        bool high = port.latch & mask;
        state = 'O';
        sign = high ? '+' : '-';
        attr = high ? highOutput : lowOutput;
    }
    putCell(sim, row, column, Cell{static_cast<uint8_t>(state), attr});
    putCell(sim, row, column + 1, Cell{static_cast<uint8_t>(sign), attr});
    for (int d = 0; d < 4; ++d) putCell(sim, row + 1, column + d, Cell{static_cast<uint8_t>(level[d]), plain});
}

}  // namespace

void portDisplayPinChange(Simulator& sim, PinChangeCause cause) {
    const uint32_t watchers = sim.pinWatchers & pinWatchersFor(cause);
    if (((watchers & pinWatch::PortDisplay) && sim.ports.showPortStatus) || (watchers & pinWatch::PortsWindow))
        drawPortDisplay(sim);
}

void portDisplayReset(Simulator& sim) {
    invalidatePortDisplay(sim);
    sim.ports.hexDigitPending = false;
}

void drawPortDisplay(Simulator& sim) {
    const Cpu& cpu = sim.cpu;
    PortSettings& ports = sim.ports;
    ScreenPosition origin = portsOrigin(sim);
    int y = origin.row, x = origin.column;
    bool stale = ports.displayStale;
    ports.displayStale = false;
    for (int p = 0; p < 2; ++p) {
        int row = y + 2 * p;
        putCell(sim, row, x, Cell{static_cast<uint8_t>('A' + p), plain});
        PortDisplayCache now;
        now.tris = portInputPins(cpu, p);
        now.inputs = portInputBits(cpu, p);
        now.latch = portLatch(cpu, p);
        now.implemented = implementedPins[p];
        now.levels = cpu.pinLevel[p];
        // A pin on its weak pull-up stands at the supply.
        for (int bit = 0; bit < 8; ++bit)
            if (p == 1 && (pullUpPins(cpu) & bitTable[bit])) now.levels[bit] = 0xFFFF;
        if (!stale && now == ports.displayCache[p]) continue;
        ports.displayCache[p] = now;
        for (int bit = 7; bit >= 0; --bit) drawPin(sim, row, x + 3 + 5 * (7 - bit), now, p, bit);
    }
}
void setUserRegion(Simulator& sim) {
    const int rows = userRowsShown(sim);
    int height;
    if (sim.ports.showPortStatus) height = portRegionRow(sim);
    else if (sim.screen.watchCount != 0) height = sim.screen.windowsShown ? rows - sim.scope.channels : 14;
    else if (sim.scope.on) height = rows - sim.scope.channels;
    else height = rows - 1;
    setUserLimitRow(sim, height);
}
}  // namespace kestrel
