/*
 * Joins the engine's Machine to the simulator state around it. The constructor installs two sets
 * of callbacks: chip hooks, which turn the Machine they receive back into its Simulator, and
 * device listeners. It also links the console to the platform and tries to allocate two large
 * stores; the destructor closes devices and console files.
 */
#include "shell/simulator.h"

#include <new>

#include "periph/devices.h"
#include "periph/run_events.h"
#include "periph/screen_displays.h"
#include "runctl/breakpoint_additions.h"
#include "runctl/firmware_tests.h"
#include "runctl/history.h"
#include "runctl/register_checks.h"
#include "runctl/run_session.h"
#include "runctl/window_painters.h"

namespace kestrel {

namespace {

// What the chip calls above it, once for every Simulator.
ChipHooks chipHooks() {
    ChipHooks h;
    // The cast in simulatorOf is unchecked, so these hooks may be installed only in a Machine that
    // is the base of a Simulator.
    h.checkRegisterRead = [](Machine& m, uint8_t address) { return checkRegisterRead(simulatorOf(m), address); };
    h.checkRegisterWrite = [](Machine& m, uint8_t address, uint8_t value) {
        checkRegisterWrite(simulatorOf(m), address, value);
    };
    h.pinChangeStages = [](Machine& m, PinChangeCause cause) { runPinChangeStages(simulatorOf(m), cause); };
    h.cycleServices = [](Machine& m) { runCycleServices(simulatorOf(m)); };
    h.runEvents = [](Machine& m) { historyRunEvents(simulatorOf(m)); };
    h.runStarting = [](Machine& m) { historyRunStarting(simulatorOf(m)); };
    h.runEnding = [](Machine& m) { historyRunEnding(simulatorOf(m)); };
    h.addressBreakpointDecides = [](Machine& m, uint32_t pc) { return addressBreakpointDecides(simulatorOf(m), pc); };
    h.takePinLog = [](Machine& m) { takePinLog(simulatorOf(m)); };
    return h;
}

}  // namespace

// The Simulator keeps a reference to the platform, which must therefore outlive it. The Machine
// base is built before the body installs the hooks.
Simulator::Simulator(Platform& p) : Machine(p.events.pendingFlag()), platform(p) {
    hooks = chipHooks();
    screen.paintWindow = paintWindow;
    giveDeviceDisplays(*this);
    deviceListeners.pinsChanged = expectationWatch;
    deviceListeners.byteReceived = noteReceivedByte;
    deviceListeners.historyDue = historyDue;
    deviceListeners.keyTaken = historyKeyTaken;
    updateHistoryMasks(*this);
    console.platform = &platform;
    // The two optional 64 KB stores, in this order; the second only when the first was granted.
    symbols.store.reset(new (std::nothrow) std::array<Symbol, SymbolTable::capacity>());
    // A failed allocation leaves a null store instead of throwing, so users of either store must
    // test it.
    if (symbols.store) i2c.store.reset(new (std::nothrow) std::array<uint8_t, 65536>());
}

// This body runs before the members are destroyed, so devices and console are still whole here.
Simulator::~Simulator() {
    devicesClose(*this);
    console.closeLog();
    console.closeScript();
}

}  // namespace kestrel
