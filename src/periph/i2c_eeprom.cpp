// The 24xx serial EEPROM: the bus logic the pin-change dispatch runs.
#include "periph/i2c_eeprom.h"

#include "cpu/device_pins.h"
#include "periph/devices.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

using State = I2cEeprom::State;

constexpr uint8_t deviceTypeMask = 0xF0, deviceType = 0xA0;  // the 1010 in every 24xx control byte


// The device answers on SDA by pulling the line low or letting it go to its pull-up; what the
// program reads from the pin as an input is the line.
void driveSda(Simulator& sim, bool high) { setBusPull(sim, sim.i2c.sda.port, sim.i2c.sda.bit, !high); }

void releaseSda(Simulator& sim) { driveSda(sim, true); }

// Devices up to 2 KB take address bits 8-10 from the block bits of the control byte.
void setAddressFromBuffer(I2cEeprom& d) {
    const I2cDeviceSpec& spec = d.spec();
    if (spec.headerBytes == 2)
        d.address = static_cast<uint16_t>((((d.buffer[0] << 7) & 0x0700) + d.buffer[1]) & spec.addrMask);
    else
        d.address = static_cast<uint16_t>(((d.buffer[1] << 8) + d.buffer[2]) & spec.addrMask);
}

// Sequential reads run through the whole memory and wrap at its end.
void loadByteToSend(I2cEeprom& d) {
    d.shift = (*d.store)[d.address];
    d.address = static_cast<uint16_t>((d.address + 1) & d.spec().addrMask);
}

void busStart(I2cEeprom& d) {
    // A random read sets its address here, before the repeated START.
    if (d.state == State::Receive && d.byteCount == d.spec().headerBytes) setAddressFromBuffer(d);
    d.byteCount = 0;
    d.bufferIndex = 0;
    d.shift = 0;
    d.state = State::Receive;
    d.bitMask = 0x80;
    d.ackClock = false;
}

// The buffered page goes into the store at once: writes take no time.
void busStop(I2cEeprom& d) {
    const I2cDeviceSpec& spec = d.spec();
    if (d.state == State::Receive && d.byteCount > spec.headerBytes) {
        setAddressFromBuffer(d);
        for (int i = spec.headerBytes; i < d.byteCount; ++i) {
            (*d.store)[d.address] = d.buffer[i];
            d.address = static_cast<uint16_t>(((d.address + 1) & spec.pageMask) | (d.address & ~spec.pageMask));
        }
    }
    d.state = State::Idle;
}

// The ninth clock of a received byte. The buffer keeps the last page of data in rotation, so a
// page write longer than the page overwrites its first bytes, as the real part does.
void completeByte(Simulator& sim) {
    I2cEeprom& d = sim.i2c;
    if (d.byteCount == 0 && (d.shift & deviceTypeMask) != deviceType) {
        // Not addressed to an EEPROM: no acknowledge, and the rest of the transfer is ignored.
        driveSda(sim, true);
        d.state = State::Idle;
        return;
    }
    driveSda(sim, false);
    d.holdingAck = true;
    if (d.bufferIndex >= d.maxIndex) d.bufferIndex = d.spec().headerBytes;
    if (d.bufferIndex < I2cEeprom::bufferSize) d.buffer[d.bufferIndex++] = d.shift;
    ++d.byteCount;
    if (d.byteCount == 1 && (d.shift & 1)) {
        d.state = State::Transmit;
        d.ackClock = false;
        d.holdingAck = false;  // the first bit follows the acknowledge at once
        loadByteToSend(d);
    }
    if (d.state == State::Receive && d.byteCount > d.maxIndex) d.byteCount = d.maxIndex;
}

// Falling SCL edges while sending: a bit per edge, then the end of the eighth clock, then the end
// of the master's acknowledge clock, which starts the next byte only when the master pulled SDA low.
void sendOnFallingEdge(Simulator& sim, bool sda) {
    I2cEeprom& d = sim.i2c;
    if (d.bitMask != 0) {
        driveSda(sim, d.shift & d.bitMask);
        d.bitMask = static_cast<uint8_t>(d.bitMask >> 1);
    } else if (!d.ackClock) {
        d.ackClock = true;
        releaseSda(sim);  // the master drives its acknowledge
    } else {
        d.ackClock = false;
        d.bitMask = 0x80;
        if (!sda) {
            loadByteToSend(d);
            driveSda(sim, d.shift & 0x80);
            d.bitMask = 0x40;
        }
    }
}

// A line's level as the device sees it: the line without the device's own pull on SDA.
bool lineLevel(const Simulator& sim, const PinRef& pin) {
    uint8_t others = sim.busPulledLow[pin.port];
    if (sim.i2c.sda.port == pin.port) others &= static_cast<uint8_t>(~pinMask(sim.i2c.sda));
    return busLevels(sim, pin.port, others) & pinMask(pin);
}

}  // namespace

void updateI2cMasks(Simulator& sim) {
    if (sim.i2c.configured()) sim.watchPins(pinWatch::I2cBus, pinsOf({sim.i2c.scl, sim.i2c.sda}));
    sim.setPinWatcher(pinWatch::I2cBus, sim.i2c.configured());
}

void i2cBusLines(const Simulator& sim, std::array<uint8_t, 2>& lines) {
    if (!sim.i2c.configured()) return;
    lines[sim.i2c.scl.port & 1] |= static_cast<uint8_t>(1u << (sim.i2c.scl.bit & 7));
    lines[sim.i2c.sda.port & 1] |= static_cast<uint8_t>(1u << (sim.i2c.sda.bit & 7));
}

void i2cPinChange(Simulator& sim, PinChangeCause) {
    I2cEeprom& d = sim.i2c;
    const bool scl = lineLevel(sim, d.scl), sda = lineLevel(sim, d.sda);
    if (scl == d.prevScl && sda == d.prevSda) return;  // nothing on the bus moved

    if (scl && sda != d.prevSda) {
        if (sda)
            busStop(d);
        else
            busStart(d);
    } else if (d.state != State::Idle && scl != d.prevScl) {
        if (d.state == State::Receive) {
            if (scl) {
                if (d.bitMask != 0) {
                    d.shift = static_cast<uint8_t>(d.shift << 1 | (sda ? 1 : 0));
                    d.bitMask = static_cast<uint8_t>(d.bitMask >> 1);
                } else {
                    d.bitMask = 0x80;
                    completeByte(sim);
                }
            } else if (d.holdingAck) {
                d.holdingAck = false;
                releaseSda(sim);
            }
        } else if (!scl) {
            sendOnFallingEdge(sim, sda);
        }
    }
    d.prevSda = sda;
    d.prevScl = scl;
}

void i2cReleaseBus(Simulator& sim) {
    if (sim.i2c.configured()) releaseSda(sim);
}

void i2cBusAttached(Simulator& sim) {
    updateI2cMasks(sim);
    updateBusLines(sim);
    // The lines as they stand are where the bus starts from.
    I2cEeprom& d = sim.i2c;
    if (d.configured()) {
        d.prevScl = lineLevel(sim, d.scl);
        d.prevSda = lineLevel(sim, d.sda);
    }
}

}  // namespace kestrel
