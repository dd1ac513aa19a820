// The i2c command: attaches a 24xx EEPROM to two pins, preloads it from a HEX file, shows and
// dumps it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "files/hex_reader.h"
#include "periph/i2c_eeprom.h"
#include "periph/pin_names.h"
#include "platform/regular_files.h"
#include "screen/line_editor.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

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
    i2cReleaseBus(sim);
    d.row = 0;  // a failed attempt leaves no device
    if (!restIsWord(line, "off")) configure(sim);
    i2cBusAttached(sim);
}

}  // namespace kestrel
