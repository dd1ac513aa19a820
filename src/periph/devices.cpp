#include "periph/devices.h"

#include <utility>

#include "periph/clock.h"
#include "periph/device_states.h"
#include "periph/i2c_eeprom.h"
#include "periph/lcd.h"
#include "periph/lcd_box.h"
#include "periph/oscilloscope.h"
#include "periph/port_keys.h"
#include "periph/scope_trace.h"
#include "periph/soft_uart.h"
#include "periph/stimulus.h"
#include "periph/vcd.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// A new device is one row here, at its place in the order.
constexpr DeviceRow deviceTable[] = {
    {.name = "port levels", .resetStarts = portLevelsResetStarts, .pinsReset = portLevelsPinsReset},
    {.name = "throttle", .cycleBit = cycleService::Throttle, .cycle = throttleWait},
    {.name = "stimulus",
     .cycleBit = cycleService::Stimulus,
     .cycle = stimulusCycle,
     .runPreparing = stimulusRunPreparing,
     .runEnds = stimulusRunEnds,
     .save = stimulusSave,
     .restore = stimulusRestore},
    {.name = "soft UART",
     .cycleBit = cycleService::SoftUart,
     .cycle = softUartCycle,
     .pinBits = pinWatch::SoftUartStart | pinWatch::SoftUartLog,
     .pinChange = softUartWatchStart,
     .reset = softUartReset,
     .runStarts = softUartRunStarts,
     .runEnds = softUartBitsRunEnd,
     .runEnded = softUartRunEnds,
     .busLines = softUartBusLines,
     .save = softUartSave,
     .restore = softUartRestore,
     .takePinLog = softUartTakePinLog},
    {.name = "I2C EEPROM",
     .pinBits = pinWatch::I2cBus,
     .pinChange = i2cPinChange,
     .busLines = i2cBusLines,
     .save = i2cSave,
     .restore = i2cRestore},
    {.name = "LCD",
     .pinBits = pinWatch::Lcd,
     .pinChange = lcdBoxPinChange,
     .pinsReset = lcdBoxPowerOn,
     .runPreparing = lcdBoxRunStarts,
     .runEnds = lcdBoxRunEnds,
     .save = lcdSave,
     .restore = lcdRestore},
    {.name = "oscilloscope",
     .cycleBit = cycleService::Oscilloscope,
     .cycle = scopeTraceCycle,
     .pinBits = pinWatch::ScopeChange,
     .pinChange = scopeTracePinChange,
     .resetStarts = scopeResetStarts,
     .reset = scopeRestart,
     .pinsReset = scopePinsReset,
     .runStarts = scopeTraceRunStarts,
     .runEnds = scopeTraceRunEnds,
     .save = scopeSave,
     .restore = scopeRestore,
     .takePinLog = scopeTakePinLog},
    {.name = "real-time pacing",
     .cycleBit = cycleService::RealTime,
     .cycle = realTimeStep,
     .runStarts = realTimeRunStarts,
     .runEnds = realTimeRunEnds},
    {.name = "port display",
     .pinBits = pinWatch::PortDisplay | pinWatch::PortsWindow,
     .pinChange = portDisplayPinChange,
     .reset = portDisplayReset},
    {.name = "VCD",
     .pinBits = pinWatch::Vcd,
     .pinChange = vcdPinChange,
     .countersClearing = vcdCountersClearing,
     .pinsReset = vcdPinsChanged,
     .runStarts = vcdRunStarts,
     .runEnds = vcdRunEnds,
     .close = vcdStop,
     .timeJumped = vcdTimeJumped,
     .takePinLog = vcdTakePinLog},
    // Not a device: the expectation an expect command runs for, which sees the LCD's rows after
    // the module took the change.
    {.name = "expectation",
     .pinBits = pinWatch::Expectation,
     .pinChange = [](Simulator& sim, PinChangeCause) { sim.deviceListeners.pinsChanged(sim); }},
    // Not a device either: the run history's snapshots, looked for in every cycle the engine steps,
    // and its logged inputs, in the cycles they are due.
    {.name = "history",
     .cycleBit = cycleService::History,
     .cycle = [](Simulator& sim) { sim.deviceListeners.historyDue(sim); }},
};

}  // namespace

std::span<const DeviceRow> deviceRows() { return deviceTable; }

namespace {

// Each row's entry of one step, in table order.
template <auto DeviceRow::*Entry>
void forEachDevice(Simulator& sim) {
    for (const DeviceRow& row : deviceTable)
        if (row.*Entry) (row.*Entry)(sim);
}

// The engine's hooks take each row's step as a direct call behind its bit test, expanded at
// compile time from the table: with every bit clear they cost a test a row.
template <size_t Row>
[[gnu::always_inline]] inline void cycleRow(Simulator& sim, uint32_t services) {
    constexpr DeviceRow row = deviceTable[Row];
    if constexpr (row.cycleBit != 0)  // a row has its step exactly when it has its bit
        if (services & row.cycleBit) row.cycle(sim);
}

template <size_t Row>
[[gnu::always_inline]] inline void pinChangeRow(Simulator& sim, uint32_t watchers, PinChangeCause cause) {
    constexpr DeviceRow row = deviceTable[Row];
    if constexpr (row.pinBits != 0)
        if (watchers & row.pinBits) row.pinChange(sim, cause);
}

template <size_t... Rows>
void cycleRows(Simulator& sim, std::index_sequence<Rows...>) {
    const uint32_t services = sim.cycleServices;
    (cycleRow<Rows>(sim, services), ...);
}

template <size_t... Rows>
void pinChangeRows(Simulator& sim, PinChangeCause cause, std::index_sequence<Rows...>) {
    const uint32_t watchers = sim.pinWatchers & pinWatchersFor(cause);
    (pinChangeRow<Rows>(sim, watchers, cause), ...);
}

}  // namespace

void runCycleServices(Simulator& sim) {
    sim.inCycleServices = true;
    cycleRows(sim, std::make_index_sequence<std::size(deviceTable)>{});
    sim.inCycleServices = false;
}

void takePinLog(Simulator& sim) {
    // A pin change made by a cycle step comes before the steps after it in that cycle: what the
    // observers are to have seen ends with the cycle before.
    const uint64_t upTo = sim.run.runCycles - (sim.inCycleServices ? 1 : 0);
    // Emptied first: a step that turns its watcher off takes the log once more, with nothing in it.
    const std::span<const PinLogEntry> entries(sim.cpu.pinLog, sim.cpu.pinLogCount);
    sim.cpu.pinLogCount = 0;
    for (const DeviceRow& row : deviceTable)
        if (row.takePinLog && (sim.pinWatchers & row.pinBits)) row.takePinLog(sim, entries, upTo);
}

void runPinChangeStages(Simulator& sim, PinChangeCause cause) {
    pinChangeRows(sim, cause, std::make_index_sequence<std::size(deviceTable)>{});
}

void devicesResetStart(Simulator& sim) { forEachDevice<&DeviceRow::resetStarts>(sim); }
void devicesCountersClearing(Simulator& sim) { forEachDevice<&DeviceRow::countersClearing>(sim); }
void devicesReset(Simulator& sim) { forEachDevice<&DeviceRow::reset>(sim); }
void devicesPinsReset(Simulator& sim) { forEachDevice<&DeviceRow::pinsReset>(sim); }
void devicesRunPreparing(Simulator& sim) { forEachDevice<&DeviceRow::runPreparing>(sim); }
void devicesRunStarts(Simulator& sim) { forEachDevice<&DeviceRow::runStarts>(sim); }
void devicesRunEnds(Simulator& sim) { forEachDevice<&DeviceRow::runEnds>(sim); }
void devicesRunEnded(Simulator& sim) { forEachDevice<&DeviceRow::runEnded>(sim); }
void devicesClose(Simulator& sim) { forEachDevice<&DeviceRow::close>(sim); }

void updateBusLines(Simulator& sim) {
    std::array<uint8_t, 2> lines{};
    for (const DeviceRow& row : deviceTable)
        if (row.busLines) row.busLines(sim, lines);
    setBusLines(sim, lines);
}

}  // namespace kestrel
