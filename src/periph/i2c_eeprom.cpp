// The 24xx serial EEPROM: the bus logic the pin-change dispatch runs, and the i2c command.
#include "periph/i2c_eeprom.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>

#include "cpu/device_pins.h"
#include "files/hex_reader.h"
#include "periph/devices.h"
#include "periph/pin_names.h"
#include "platform/regular_files.h"
#include "screen/line_editor.h"
#include "shell/command_line.h"
#include "shell/commands.h"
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

void updateI2cMasks(Simulator& sim) { sim.setPinWatcher(pinWatch::I2cBus, sim.i2c.configured()); }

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

namespace {

// The row of size number n: 24xx00 is row 1, 24xx01 row 2, then one row per doubling. 0 when n is
// not a size.
int rowOfSize(uint32_t n) {
    if (n == 0) return 1;
    for (int row = 2; row < static_cast<int>(i2cDeviceSpecs.size()); ++row)
        if (i2cDeviceSpecs[row].n == n) return row;
    return 0;
}

void printSetting(Simulator& sim) {
    const I2cEeprom& d = sim.i2c;
    sim.console.printf("24xx%02d SCL:%c%d SDA:%c%d\n", d.spec().n, 'A' + d.scl.port, d.scl.bit, 'A' + d.sda.port,
                       d.sda.bit);
}

// Sixteen bytes a line, as hex and as text; without a log it pauses every 23 lines.
void dumpMemory(Simulator& sim) {
    const I2cEeprom& d = sim.i2c;
    const unsigned last = d.spec().addrMask;
    Console& con = sim.console;
    int lines = 0;
    for (unsigned address = 0; address < last; address += 16) {
        char text[96];
        int at = std::snprintf(text, sizeof text, "%04x  ", address);
        for (unsigned i = 0; i < 16; ++i)
            at += std::snprintf(text + at, sizeof text - at, "%02x ", (*d.store)[address + i]);
        text[at++] = ' ';
        text[at++] = ' ';
        for (unsigned i = 0; i < 16; ++i) {
            uint8_t c = (*d.store)[address + i];
            text[at++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : ' ';
        }
        text[at++] = '\n';
        text[at] = '\0';
        con.print(text);
        const bool more = address + 16 < last;
        if (con.log) {
            if (sim.platform.pollKey() >= 0 && sim.platform.readKey() == key::Esc) return;
        } else if (++lines % 23 == 0 && more) {
            con.print("Press any key to continue, Esc to quit...");
            int k = waitKey(sim);
            con.print("\n");
            if (k == key::Esc || k == key::EndOfInput) return;
        }
    }
}

// Intel HEX data records at EEPROM byte addresses as they stand; the record check reports bad
// lines and the first one ends the preload.
void preload(Simulator& sim, std::FILE* file) {
    I2cEeprom& d = sim.i2c;
    const unsigned last = d.spec().addrMask;
    HexLineReader lines{file};
    HexLine line;
    HexRecord record;
    while (lines.next(line)) {
        if (!checkHexRecord(sim, line, lines.number, record)) return;
        if (record.type != 0x00) continue;
        for (unsigned i = 0; i < record.byteCount; ++i) {
            unsigned address = record.address + i;
            if (address <= last) (*d.store)[address] = record.data[i];
        }
    }
}

// 24n sclpin sdapin [hexfile]; the row is already 0.
void configure(Simulator& sim) {
    I2cEeprom& d = sim.i2c;
    CommandLine& line = sim.line;
    if (line.current() != '2' || line.text[line.pos + 1] != '4') {
        if (line.current() == '2') ++line.pos;
        parseError(sim, "syntax?");
        return;
    }
    line.pos = static_cast<uint16_t>(line.pos + 2);
    char token[CommandLine::size];
    uint32_t n = 0;
    int digits = 0;
    if (nextToken(line, token))
        for (; token[digits] >= '0' && token[digits] <= '9'; ++digits)
            if (n <= 256) n = n * 10 + static_cast<uint32_t>(token[digits] - '0');
    int row = digits > 0 ? rowOfSize(n) : 0;
    if (row == 0) {
        parseError(sim, "syntax?");
        return;
    }
    PinRef scl, sda;
    if (!readPinName(sim, false, scl) || !readPinName(sim, false, sda)) return;
    if (scl.port == sda.port && scl.bit == sda.bit) {
        parseError(sim, "syntax?");
        return;
    }

    const I2cDeviceSpec& spec = i2cDeviceSpecs[row];
    d.row = static_cast<uint8_t>(row);
    d.scl = scl;
    d.sda = sda;
    d.maxIndex = static_cast<uint8_t>(spec.headerBytes + 1 + (spec.n != 0 ? spec.pageMask : 0));
    d.address = 0;
    std::fill(d.store->begin(), d.store->begin() + spec.addrMask + 1, 0xFF);

    if (!nextToken(line, token)) return;
    // A FIFO or a device would keep the command waiting: only a regular file is read.
    std::FILE* file = openRegularFile(token);
    if (!file) {
        std::string reason = openFailureReason(errno);
        sim.console.print(token);
        sim.console.printf(" not found%s\n", reason.c_str());
        return;
    }
    preload(sim, file);
    std::fclose(file);
}

}  // namespace

void cmdI2c(Simulator& sim, int) {
    I2cEeprom& d = sim.i2c;
    if (!d.store) {
        sim.console.print("no memory for I2C storage\n");
        return;
    }
    CommandLine& line = sim.line;
    skipBlanks(line);
    const bool dump = restIsWord(line, "dump");
    if (line.atEnd() || dump) {
        if (!d.configured()) {
            sim.console.print("no I2C setup\n");
            return;
        }
        printSetting(sim);
        if (dump) dumpMemory(sim);
        return;
    }
    if (d.configured()) releaseSda(sim);
    d.row = 0;  // a failed attempt leaves no device
    if (!restIsWord(line, "off")) configure(sim);
    updateI2cMasks(sim);
    updateBusLines(sim);
    // The lines as they stand are where the bus starts from.
    if (d.configured()) {
        d.prevScl = lineLevel(sim, d.scl);
        d.prevSda = lineLevel(sim, d.sda);
    }
}

}  // namespace kestrel
