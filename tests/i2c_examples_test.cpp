// The two I2C example programs run against the device attached as the examples README shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "fixtures/file_fixtures.h"
#include "inspect/expression.h"
#include "session.h"

namespace kestrel::test {
namespace {

struct Example : Session {
    ScratchDir dir;
    uint32_t done = 0;

    // Loads examples/name.cod with its labels and runs it to "done" with the device set by setting;
    // the commands in then follow the setting.
    std::string runTo(const std::string& name, const std::string& setting, std::initializer_list<std::string> then = {}) {
        copySource("examples/" + name + ".hex", name + ".hex");
        copySource("examples/" + name + ".cod", name + ".cod");
        EXPECT_EQ(run("load " + name + ".cod"), "");
        if (!setting.empty()) {
            EXPECT_EQ(run(setting), "");
        }
        for (const std::string& command : then) run(command);
        EXPECT_TRUE(parseValue(sim, "done", done));
        std::string out = run("go done");
        EXPECT_EQ(out.substr(0, 19), "Breakpoint: Memory\n");
        EXPECT_EQ(sim.cpu.pc, done);
        return out;
    }
    uint8_t reg(uint8_t address) const { return sim.cpu.regs[address]; }
    std::string dumpLine(const std::string& start) {
        std::string dump = run("i2c dump");
        size_t at = dump.find("\n" + start + "  ");
        return at == std::string::npos ? std::string() : dump.substr(at + 1, 73);
    }
};

constexpr uint8_t nak = 0x0E, checksum = 0x11, result = 0x12;

TEST(I2cExamples, PageWriteAndReadBackOnA24LC16) {
    Example e;
    e.runTo("i2c_24lc16", "i2c 2416 b6 b7");
    EXPECT_EQ(e.reg(result), 0x01);
    EXPECT_EQ(e.reg(checksum), 0x78);
    EXPECT_EQ(e.reg(nak), 0x00);
    std::string copy(e.sim.cpu.regs.begin() + 0x20, e.sim.cpu.regs.begin() + 0x30);
    EXPECT_EQ(copy, "0123456789:;<=>?");
    EXPECT_EQ(e.dumpLine("0140"), "0140  30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f   0123456789:;<=>?\n");
    EXPECT_EQ(e.dumpLine("0040"), "0040  ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff                   \n");
}

// Without a device the bytes read back are not the page, and the program says so.
TEST(I2cExamples, TheCheckFailsWithoutADevice) {
    Example e;
    e.runTo("i2c_24lc16", "");
    EXPECT_EQ(e.reg(result), 0xEE);
}

TEST(I2cExamples, TwoAddressBytesOnA24LC256) {
    Example e;
    e.runTo("i2c_24lc256", "i2c 24256 a0 a1");
    EXPECT_EQ(e.reg(result), 0x01);
    EXPECT_EQ(e.reg(checksum), 0xE0);
    EXPECT_EQ(e.reg(nak), 0x00);
    EXPECT_EQ(e.reg(0x14), 0xFF);  // the byte at 0x0000 the read wrapped to
    EXPECT_EQ(e.dumpLine("7fc0"), "7fc0  5a 5b 58 59 5e 5f 5c 5d 52 53 50 51 56 57 54 55   Z[XY^_\\]RSPQVWTU\n");
    EXPECT_EQ(e.dumpLine("7ff0"), "7ff0  6a 6b 68 69 6e 6f 6c 6d 62 63 60 61 66 67 64 65   jkhinolmbc`afgde\n");
    EXPECT_EQ(e.dumpLine("7fb0"), "7fb0  ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff                   \n");
}

// The device works inside instructions only, so the engine's quiet window stays open while it is
// attached; the runs come out as they do with every cycle stepped one by one.
TEST(I2cExamples, RunsAsWithEveryCycleStepped) {
    for (const auto& [name, setting] : {std::pair{"i2c_24lc16", "i2c 2416 b6 b7"}, {"i2c_24lc256", "i2c 24256 a0 a1"}}) {
        SCOPED_TRACE(name);
        Example fast, plain;
        plain.sim.cpu.quietWindowOff = true;
        fast.runTo(name, setting);
        plain.runTo(name, setting);
        EXPECT_EQ(fast.sim.run.totalCycles, plain.sim.run.totalCycles);
        EXPECT_EQ(fast.sim.cpu.regs, plain.sim.cpu.regs);
        EXPECT_EQ(fast.sim.cpu.pinInputs, plain.sim.cpu.pinInputs);
        EXPECT_EQ(*fast.sim.i2c.store, *plain.sim.i2c.store);
    }
}

// What sigrok-cli's I2C decoder makes of a recorded file: its address and data lines.
std::string decodedBus(const std::string& file, const char* scl, const char* sda) {
    std::string command = std::string("sigrok-cli -I vcd -i '") + file + "' -P i2c:scl=" + scl + ":sda=" + sda +
                          " -A i2c=address-write:data-write:address-read:data-read 2>&1";
    std::string out, lines;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (line.find("Address ") != std::string::npos || line.find("Data ") != std::string::npos) lines += line + "\n";
    }
    return lines.empty() ? out : lines;
}

std::string busLine(const char* what, unsigned byte) {
    char text[48];
    std::snprintf(text, sizeof text, "i2c-1: %s: %02X\n", what, byte);
    return text;
}

// With a pull-up on SDA the recorded pins are the bus as a logic analyser would see it, and an
// independent decoder reads the examples' transfers from them.
TEST(I2cExamples, AnIndependentDecoderReadsTheRecordedBus) {
    if (std::system("sigrok-cli --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli is not installed";
    {
        Example e;
        e.runTo("i2c_24lc16", "i2c 2416 b6 b7", {"setports b7=1", "vcd bus.vcd"});
        e.run("vcd off");
        std::string expected = busLine("Address write", 0x51) + busLine("Data write", 0x40);
        for (unsigned b = 0x30; b < 0x40; ++b) expected += busLine("Data write", b);
        expected += busLine("Address write", 0x51) + busLine("Data write", 0x40) + busLine("Address read", 0x51);
        for (unsigned b = 0x30; b < 0x40; ++b) expected += busLine("Data read", b);
        EXPECT_EQ(decodedBus("bus.vcd", "RB6", "RB7"), expected);
    }
    {
        Example e;
        e.runTo("i2c_24lc256", "i2c 24256 a0 a1", {"setports a1=1", "vcd bus.vcd"});
        e.run("vcd off");
        std::string header = busLine("Address write", 0x50) + busLine("Data write", 0x7F) + busLine("Data write", 0xC0);
        std::string expected = header;
        for (unsigned n = 0; n < 64; ++n) expected += busLine("Data write", n ^ 0x5A);
        expected += header + busLine("Address read", 0x50);
        for (unsigned n = 0; n < 64; ++n) expected += busLine("Data read", n ^ 0x5A);
        expected += busLine("Data read", 0xFF);
        EXPECT_EQ(decodedBus("bus.vcd", "RA0", "RA1"), expected);
    }
}

}  // namespace
}  // namespace kestrel::test
