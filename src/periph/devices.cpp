#include "periph/devices.h"

#include "periph/clock.h"
#include "periph/i2c_eeprom.h"
#include "periph/lcd.h"
#include "periph/oscilloscope.h"
#include "periph/port_keys.h"
#include "periph/soft_uart.h"
#include "periph/stimulus.h"
#include "periph/vcd.h"
#include "runctl/firmware_tests.h"
#include "shell/simulator.h"

namespace kestrel {

void runCycleServices(Simulator& sim) {
    uint32_t services = sim.cycleServices;
    if (services & cycleService::Throttle) throttleWait(sim);
    if (services & cycleService::Stimulus) stimulusCycle(sim);
    if (services & cycleService::SoftUart) {
        if (sim.softUart.rxTiming()) softUartReceiveStep(sim);
        if (sim.softUart.txTiming()) softUartTransmitStep(sim);
    }
    if (services & cycleService::Oscilloscope) scopeCycle(sim);
    if (services & cycleService::RealTime) realTimeStep(sim);
}

void runPinChangeStages(Simulator& sim, PinChangeCause cause) {
    uint32_t watchers = sim.pinWatchers & pinWatchersFor(cause);
    if (watchers & pinWatch::SoftUartStart) softUartWatchStart(sim, cause);
    if (watchers & pinWatch::I2cBus) i2cBusUpdate(sim);
    if (watchers & pinWatch::Lcd) lcdWatch(sim, cause);
    if (watchers & pinWatch::ScopeChange) scopeWatch(sim);
    // The switch is read as well: loading a picfile holds it off (not its bit) while it sets the registers.
    if (((watchers & pinWatch::PortDisplay) && sim.ports.showPortStatus) || (watchers & pinWatch::PortsWindow))
        drawPortDisplay(sim);
    if (watchers & pinWatch::Vcd) vcdWatch(sim);
    if (watchers & pinWatch::Expectation) expectationWatch(sim);
}

void updateBusLines(Simulator& sim) {
    std::array<uint8_t, 2> lines{};
    auto add = [&](const PinRef& pin) { lines[pin.port & 1] |= static_cast<uint8_t>(1u << (pin.bit & 7)); };
    const SoftUartTx& tx = sim.softUart.tx;
    if (tx.configured && !tx.inverted) add(tx.pin);
    if (sim.i2c.configured()) {
        add(sim.i2c.scl);
        add(sim.i2c.sda);
    }
    setBusLines(sim, lines);
}

}  // namespace kestrel
