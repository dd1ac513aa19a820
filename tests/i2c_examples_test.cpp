// The two I2C example programs run against the device attached as the examples README shows.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/file_fixtures.h"
#include "inspect/expression.h"
#include "session.h"

namespace kestrel::test {
namespace {

struct Example : Session {
    ScratchDir dir;
    uint32_t done = 0;

    // Loads examples/name.cod with its labels and runs it to "done" with the device set by setting.
    std::string runTo(const std::string& name, const std::string& setting) {
        copySource("examples/" + name + ".hex", name + ".hex");
        copySource("examples/" + name + ".cod", name + ".cod");
        EXPECT_EQ(run("load " + name + ".cod"), "");
        if (!setting.empty()) {
            EXPECT_EQ(run(setting), "");
        }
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

}  // namespace
}  // namespace kestrel::test
