/*
 * Moves the part of the device models that a run changes between the simulator and a DeviceStates
 * record, and tells whether two records hold the same. The first three functions walk the device
 * table in table order and call whichever entry a row has; the save and restore pairs at the end
 * do the work for one device each. A save may copy a whole record, but the LCD and oscilloscope
 * restores stop at a fixed member, so what the live record holds from there on stays as it is. The
 * comparison stops at the same members.
 */
#include "periph/device_states.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "periph/devices.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The records are copied byte for byte, their padding included, so that two copies of the same
// record compare equal byte for byte.
template <typename T>
void copyBytes(const T& from, T& to, size_t length = sizeof(T)) {
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), length);
}

// Compares padding too, so both sides must have been filled by copyBytes: member-wise assignment
// need not carry the padding over.
template <typename T>
bool sameBytes(const T& a, const T& b, size_t length = sizeof(T)) {
    return std::memcmp(&a, &b, length) == 0;
}

// The I2C EEPROM's record but its store, which is kept apart.
void copyI2cFields(const I2cEeprom& from, I2cEeprom& to) {
    // A field added to I2cEeprom that a run changes has to be added here and in sameI2c, since
    // neither works on the record as a whole.
    to.row = from.row;
    to.scl = from.scl;
    to.sda = from.sda;
    to.maxIndex = from.maxIndex;
    to.address = from.address;
    to.state = from.state;
    to.byteCount = from.byteCount;
    to.bufferIndex = from.bufferIndex;
    to.buffer = from.buffer;
    to.shift = from.shift;
    to.bitMask = from.bitMask;
    to.ackClock = from.ackClock;
    to.holdingAck = from.holdingAck;
    to.prevScl = from.prevScl;
    to.prevSda = from.prevSda;
}

bool sameI2c(const I2cEeprom& a, const I2cEeprom& b) {
    bool same = a.row == b.row && a.scl.port == b.scl.port && a.scl.bit == b.scl.bit && a.sda.port == b.sda.port &&
                a.sda.bit == b.sda.bit && a.maxIndex == b.maxIndex && a.address == b.address && a.state == b.state &&
                a.byteCount == b.byteCount && a.bufferIndex == b.bufferIndex && a.buffer == b.buffer &&
                a.shift == b.shift && a.bitMask == b.bitMask && a.ackClock == b.ackClock &&
                a.holdingAck == b.holdingAck && a.prevScl == b.prevScl && a.prevSda == b.prevSda;
    // With no device set up the stores don't count. Otherwise two absent stores are equal, and one
    // absent store differs from any present one.
    if (!same || !a.configured()) return same;
    if (!a.store || !b.store) return !a.store && !b.store;
    return *a.store == *b.store;
}

}  // namespace

void devicesSave(const Simulator& sim, DeviceStates& states) {
    for (const DeviceRow& row : deviceRows())
        if (row.save) row.save(sim, states);
}

void devicesRestore(Simulator& sim, const DeviceStates& states) {
    for (const DeviceRow& row : deviceRows())
        if (row.restore) row.restore(sim, states);
}

void devicesTimeJumped(Simulator& sim) {
    for (const DeviceRow& row : deviceRows())
        if (row.timeJumped) row.timeJumped(sim);
}

// The offsets bound the same leading parts of the LCD and oscilloscope records that their restores
// put back.
bool sameDeviceStates(const DeviceStates& a, const DeviceStates& b) {
    return a.stimulusCount == b.stimulusCount && a.stimulusCursor == b.stimulusCursor &&
           sameBytes(a.uartTx, b.uartTx) && sameBytes(a.uartRx, b.uartRx) && sameI2c(a.i2c, b.i2c) &&
           sameBytes(a.lcd, b.lcd, offsetof(Lcd, inRun)) && sameBytes(a.scope, b.scope, offsetof(Oscilloscope, running));
}

void stimulusSave(const Simulator& sim, DeviceStates& states) {
    states.stimulusCount = sim.stimulus.count;
    states.stimulusCursor = sim.stimulus.cursor;
}

// The count is saved for the comparison only; going back moves just the cursor.
void stimulusRestore(Simulator& sim, const DeviceStates& states) { sim.stimulus.cursor = states.stimulusCursor; }

void softUartSave(const Simulator& sim, DeviceStates& states) {
    copyBytes(sim.softUart.tx, states.uartTx);
    copyBytes(sim.softUart.rx, states.uartRx);
    const SoftUartSource& in = sim.softUart.in;
    states.uartInOpen = in.file != nullptr;
    // The file position is already past the bytes waiting in the buffer, so these are taken off:
    // at position 512 with count 512 and next 100, the offset is 512 - 412 = 100.
    states.uartInOffset = in.file ? std::ftell(in.file) - (in.count - in.next) : 0;
}

void softUartRestore(Simulator& sim, const DeviceStates& states) {
    copyBytes(states.uartTx, sim.softUart.tx);
    copyBytes(states.uartRx, sim.softUart.rx);
    SoftUartSource& in = sim.softUart.in;
    // The buffer is emptied only after a successful seek, so that the next read comes from the
    // saved offset instead of from bytes buffered later.
    if (states.uartInOpen && in.file && std::fseek(in.file, states.uartInOffset, SEEK_SET) == 0) in.count = in.next = 0;
    updateSoftUartMasks(sim);
}

void i2cSave(const Simulator& sim, DeviceStates& states) {
    copyI2cFields(sim.i2c, states.i2c);
    if (!sim.i2c.configured() || !sim.i2c.store) {
        states.i2c.store.reset();
        return;
    }
    // The 64 KB block is allocated once and reused by later saves into the same record. If there
    // is no memory it stays null, and i2cRestore then leaves the contents alone.
    if (!states.i2c.store) states.i2c.store.reset(new (std::nothrow) std::array<uint8_t, 65536>);
    if (states.i2c.store) *states.i2c.store = *sim.i2c.store;
}

void i2cRestore(Simulator& sim, const DeviceStates& states) {
    copyI2cFields(states.i2c, sim.i2c);
    if (sim.i2c.store && states.i2c.store) *sim.i2c.store = *states.i2c.store;
}

void lcdSave(const Simulator& sim, DeviceStates& states) {
    copyBytes(sim.lcd, states.lcd);
    // The answers are worked into the copies, so taking a snapshot in the middle of a run leaves
    // the running module and chip untouched.
    EdgeAnswer answer = sim.cpu.edgeAnswer;  // the edges answered so far in the run are the module's
    lcdTakeAnswers(states.lcd, answer);
}

// The box shows what the module holds then at its next drawing.
void lcdRestore(Simulator& sim, const DeviceStates& states) {
    Lcd& lcd = sim.lcd;
    copyBytes(states.lcd, lcd, offsetof(Lcd, inRun));
    lcd.boxStale = lcd.configured();
    // The chip's copy holds the answer to E's edges as the snapshot's run had it, whose edges the
    // state above has taken in: the module publishes anew when the next run starts.
    sim.cpu.edgeAnswer = EdgeAnswer{};
}

void scopeSave(const Simulator& sim, DeviceStates& states) { copyBytes(sim.scope, states.scope); }

void scopeRestore(Simulator& sim, const DeviceStates& states) {
    Oscilloscope& scope = sim.scope;
    copyBytes(states.scope, scope, offsetof(Oscilloscope, running));
    // The drawn trace is not in the snapshot, so a scope that is on has to draw it again from the
    // restored samples.
    scope.dirty = scope.on;
}

}  // namespace kestrel
