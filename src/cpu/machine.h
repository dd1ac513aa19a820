// The chip and what the run engine needs to run it: the processor record, the run state, the
// history, the clock frequency, the devices' masks and the hooks into the layers above. Nothing
// in cpu/ knows more of the program than this record; the Simulator is a Machine with the rest of
// the program's state around it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/device_masks.h"
#include "cpu/profile.h"
#include "cpu/run_state.h"
#include "cpu/timer_queue.h"

namespace kestrel {

struct Machine;

// After the pin watchers or the pins a watcher follows changed: the port watch masks anew.
void updatePortWatch(Machine& m);

// What the chip calls in the layers above it, as plain function pointers (no virtual calls on the
// hot path). The Simulator fills every entry once when it is built; each entry receives the
// Machine that the Simulator is.
struct ChipHooks {
    // The register breakpoint checks of one access while breakpoints are in force: a hit stops
    // the access (see the run control's register checks); otherwise the access goes through the
    // register's behaviour.
    uint8_t (*checkRegisterRead)(Machine& m, uint8_t address) = nullptr;
    void (*checkRegisterWrite)(Machine& m, uint8_t address, uint8_t value) = nullptr;
    // The pin-change stages of the watchers in Machine.pinWatchers, in the device table's order.
    void (*pinChangeStages)(Machine& m, PinChangeCause cause) = nullptr;
    // The cycle steps of the devices whose bits are set in Machine.cycleServices, in the device
    // table's order.
    void (*cycleServices)(Machine& m) = nullptr;
    // Keys and ticks that arrived while the processor runs.
    void (*runEvents)(Machine& m) = nullptr;
    // Everything around a run that is not the chip's: before the first instruction (after the
    // stop reason and the run's counters are cleared) and after the last one (before the totals
    // take in the run's cycles).
    void (*runStarting)(Machine& m) = nullptr;
    void (*runEnding)(Machine& m) = nullptr;
    // An address breakpoint holds pc while RunControl.decidingBreaks is set: true when the run
    // stops there; false lets the instruction run.
    bool (*addressBreakpointDecides)(Machine& m, uint32_t pc) = nullptr;
};

struct Machine {
    Cpu cpu;
    RunControl run;
    TraceHistory traceHistory;
    ChipHooks hooks;

    // The devices' bits (device_masks.h). A set bit that its device no longer needs costs a call;
    // a clear bit hides the device from the engine, so a device sets its bits whenever its
    // configuration makes it active.
    uint32_t cycleServices = 0;
    uint32_t pinWatchers = 0;
    // The devices that work only in the cycles they name (cycleService::timed) keep those cycles
    // here; while no other service is set the quiet window runs up to the cycle before the
    // earliest.
    TimerQueue timers;

    // Hz, 32 000 to 20 000 000; one instruction cycle is four clock periods. The data EEPROM's
    // write time follows it.
    uint32_t clockFrequency = 20000000;

    // The lines of the buses attached to pins (the soft UART's transmit line, the I2C EEPROM's SCL
    // and SDA), per port, kept by the devices: the bus's pull-up resistor holds such a line high
    // unless something pulls it low, and the input buffer of an input pin on it sees the line.
    std::array<uint8_t, 2> busLines{};
    // The bus lines a device on the bus pulls low.
    std::array<uint8_t, 2> busPulledLow{};

    // Set while key or tick events wait for the engine; it looks once per quiet window.
    const std::atomic<bool>* eventsPending;

    // Per watcher bit, the pins it follows, a bit a pin per port, for the watchers in
    // declaredWatchers (one that declared none sees every port write); from them Cpu.portWatch.
    std::array<std::array<uint8_t, 2>, 32> watcherPins{};
    uint32_t declaredWatchers = 0;
    uint32_t portWatchers = 0;      // the watchers the masks were made for
    std::array<uint8_t, 2> watchedPortPins{};  // the pins they follow
    bool portWriteAlways = false;   // one of them named no pins

    // The engine's decoded program, blocks, run maps and translations, apart from the chip.
    EngineCache engine;

    // Executions and cycles per address, counted while profile.on is set at the start of a run.
    ExecutionProfile profile;

    // A service or watcher that becomes active ends the quiet window, so that the engine steps it
    // from the next cycle on.
    void setCycleService(uint32_t bits, bool on) {
        cycleServices = on ? cycleServices | bits : cycleServices & ~bits;
        if (on) cpu.endQuietWindowAfterInstruction();
    }
    void setPinWatcher(uint32_t bits, bool on) {
        const uint32_t watchers = on ? pinWatchers | bits : pinWatchers & ~bits;
        if (on) cpu.endQuietWindowAfterInstruction();
        if (watchers == pinWatchers) return;  // a device keeps its bits true at every step
        pinWatchers = watchers;
        updatePortWatch(*this);
    }
    // A watcher (its one bit) names the pins it follows: a port write that changes none of them,
    // nor any other watcher's, does not run its stage.
    void watchPins(uint32_t bit, const std::array<uint8_t, 2>& pins) {
        const int b = __builtin_ctz(bit);
        if ((declaredWatchers & bit) && watcherPins[b] == pins) return;
        declaredWatchers |= bit;
        watcherPins[b] = pins;
        portWatchers = ~0u;  // the masks are made anew
        updatePortWatch(*this);
    }

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

protected:
    explicit Machine(const std::atomic<bool>& events) : eventsPending(&events) {}
    ~Machine() = default;
};

// The levels of port's bus lines, a bit a line (1 high), with pulledLow as what the devices pull
// low: a line is low where the program drives its pin low (an output whose latch is 0), where
// something outside holds the pin's level at or below 0xCCCC, or where pulledLow has its bit;
// elsewhere the pull-up holds it high. Bits of other pins are 0.
inline uint8_t busLevels(const Machine& m, uint8_t port, uint8_t pulledLow) {
    constexpr uint16_t highThreshold = 0xCCCC;
    const Cpu& cpu = m.cpu;
    const uint8_t lines = m.busLines[port];
    unsigned low = (~cpu.regs[reg::TRISA + port] & ~cpu.regs[reg::PORTA + port]) | pulledLow;
    // Something outside that drives a line is one more driver on it.
    for (unsigned outside = lines & cpu.pinDriven[port]; outside != 0; outside &= outside - 1) {
        int pin = __builtin_ctz(outside);
        if (cpu.pinLevel[port][pin] <= highThreshold) low |= bitTable[pin];
    }
    return static_cast<uint8_t>(lines & ~low);
}

// Every place that can change a pin or a port register ends here: the watchers the cause can reach
// get the new pin state, after the chip model (when it is on) and the bus lines (while a bus is
// attached) have settled the pins. With every watcher off it costs one test.
inline void processPinChanges(Machine& m, PinChangeCause cause) {
    uint32_t watchers = m.pinWatchers & pinWatchersFor(cause);
    if (watchers == 0) return;
    constexpr uint32_t settling = pinWatch::ChipModel | pinWatch::BusLines;
    if (watchers & settling) settleChipPins(m);
    if (watchers & ~settling) m.hooks.pinChangeStages(m, cause);
    // What the watchers saw; a reset or a configuration change reaches only some of them.
    const bool partial = cause == PinChangeCause::Reset || cause == PinChangeCause::ConfigChange;
    for (uint8_t port = 0; port < 2; ++port) {
        PortWatch& w = m.cpu.portWatch[port];
        w.seenLatch = m.cpu.regs[reg::PORTA + port];
        w.seenInputs = m.cpu.pinInputs[port];
        w.stale = partial || m.portWriteAlways ? 0xFF : 0;
    }
}

}  // namespace kestrel
