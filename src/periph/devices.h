// The device table: every device outside the chip is one row, and everything that walks the
// devices (the engine's two device hooks, the run session, the reset command, the bus lines, the
// Simulator's end) loops over the rows in their fixed order instead of naming a device. Each
// device keeps its own bits in Machine.cycleServices and Machine.pinWatchers true from its
// configuration (its update...Masks function); a clear bit hides it from the engine.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cpu/device_masks.h"

namespace kestrel {

struct Simulator;
struct DeviceStates;
struct PlatformEvent;

// One device's lifecycle. Every entry may be empty (nullptr): the device has nothing to do then.
struct DeviceRow {
    const char* name = "";
    // Its bit in cycleService and the step the engine takes in every instruction cycle while it
    // is set, after the cycle-limit test.
    uint32_t cycleBit = 0;
    void (*cycle)(Simulator& sim) = nullptr;
    // Its bits in pinWatch and the stage every pin change that one of them can see runs.
    uint32_t pinBits = 0;
    void (*pinChange)(Simulator& sim, PinChangeCause cause) = nullptr;
    // The reset command, in four steps: before the chip's power-on reset; before the cycle
    // counters are cleared; after they are; after the pins took their reset levels.
    void (*resetStarts)(Simulator& sim) = nullptr;
    void (*countersClearing)(Simulator& sim) = nullptr;
    void (*reset)(Simulator& sim) = nullptr;
    void (*pinsReset)(Simulator& sim) = nullptr;
    // A run: before the pins are processed at its start (the user screen is in); after that;
    // after its last instruction (the user screen still in); after the command screen is back.
    void (*runPreparing)(Simulator& sim) = nullptr;
    void (*runStarts)(Simulator& sim) = nullptr;
    void (*runEnds)(Simulator& sim) = nullptr;
    void (*runEnded)(Simulator& sim) = nullptr;
    // The pins of its lines that have the bus's pull-ups, a bit a pin per port, added in.
    void (*busLines)(const Simulator& sim, std::array<uint8_t, 2>& lines) = nullptr;
    // The Simulator ends: files are closed.
    void (*close)(Simulator& sim) = nullptr;
    // The run history: its model state into a snapshot and back (device_states.h); after back or
    // reverse put the machine at an earlier moment.
    void (*save)(const Simulator& sim, DeviceStates& states) = nullptr;
    void (*restore)(Simulator& sim, const DeviceStates& states) = nullptr;
    void (*timeJumped)(Simulator& sim) = nullptr;
    // A watcher that only records (Machine::logPins): the run's port writes of its pins the pin
    // log holds, in order, and everything else up to upTo, the run's cycles it is to have seen.
    void (*takePinLog)(Simulator& sim, std::span<const PinLogEntry> entries, uint64_t upTo) = nullptr;
};

// What runs above the devices and follows them (the expectation an expect command runs for); the
// Simulator's constructor gives the entry points, so that no device includes what sits above it.
struct DeviceListeners {
    // A pin change the devices took, in the stage after theirs (the LCD's rows are up to date).
    void (*pinsChanged)(Simulator& sim) = nullptr;
    // A byte the soft UART received.
    void (*byteReceived)(Simulator& sim, uint8_t byte) = nullptr;
    // The run history's step, in every cycle the engine steps; a key a run takes, for its log.
    void (*historyDue)(Simulator& sim) = nullptr;
    void (*keyTaken)(Simulator& sim, const PlatformEvent& event) = nullptr;
    // The run history runs the program again to reach an earlier moment: nothing the devices do
    // then goes out (files, the screen, standard output, the firmware tests), and the throttle
    // and the real-time pacing do not wait.
    bool muted = false;
    // An expectation waits for received bytes: the soft UART hands each over in its own cycle.
    bool bytesAwaited = false;
};

// The rows, in the order every loop takes them: the port levels, the throttle, the stimulus, the
// soft UART, the I2C EEPROM, the LCD module, the oscilloscope, the real-time pacing, the port pin
// display, the waveform recording.
std::span<const DeviceRow> deviceRows();

// The engine's hooks: the cycle steps of the set cycle bits, the pin-change stages of the set
// watcher bits the cause can reach.
void runCycleServices(Simulator& sim);
void runPinChangeStages(Simulator& sim, PinChangeCause cause);
// The engine's pin log hook: every row's takePinLog, then the log is empty.
void takePinLog(Simulator& sim);

// Each row's entry of that step, in table order.
void devicesResetStart(Simulator& sim);
void devicesCountersClearing(Simulator& sim);
void devicesReset(Simulator& sim);
void devicesPinsReset(Simulator& sim);
void devicesRunPreparing(Simulator& sim);
void devicesRunStarts(Simulator& sim);
void devicesRunEnds(Simulator& sim);
void devicesRunEnded(Simulator& sim);
void devicesClose(Simulator& sim);

// After a bus device attaches or detaches: hands the lines with the bus's pull-ups to the chip.
void updateBusLines(Simulator& sim);

}  // namespace kestrel
