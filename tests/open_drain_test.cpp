// Firmware that drives its buses the open-drain way (latch 0, the line pulled low by clearing its
// TRIS bit and let go by setting it): the lines' pull-ups, the devices following them, and what an
// independent reader (sigrok-cli, when it is installed) makes of the recorded pins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures/file_fixtures.h"
#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

bool haveSigrok() { return std::system("sigrok-cli --version >/dev/null 2>&1") == 0; }

// What a shell command prints on its standard output and standard error.
std::string capture(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

void copyFirmware(const std::string& name) {
    copySource("tests/fixtures/firmware/" + name + ".hex", name + ".hex");
    copySource("tests/fixtures/firmware/" + name + ".cod", name + ".cod");
}

// The master writes 5A at address 12 and reads it back, every line change a TRIS write. The reads
// of the port must leave the latch at 0, so it runs with the chip model on.
TEST(OpenDrain, AnI2cMasterKeyedByTrisGetsEveryAcknowledge) {
    ScratchDir dir;
    copyFirmware("od_i2c_master");
    Session s;
    EXPECT_EQ(s.run("load od_i2c_master.cod"), "");
    EXPECT_EQ(s.run("chipmodel on"), "Chip model: ON\n");
    EXPECT_EQ(s.run("i2c 2416 b6 b7"), "");
    // Attached, the device's lines stand high on their pull-ups: the program reads them so.
    EXPECT_EQ(s.sim.cpu.pinInputs[1] & 0xC0, 0xC0);
    EXPECT_EQ(s.run("vcd bus.vcd"), "VCD recording to bus.vcd\n");
    EXPECT_EQ(s.run("go done").substr(0, 19), "Breakpoint: Memory\n");
    EXPECT_EQ(s.run("vcd off"), "VCD recording OFF\n");
    for (uint8_t ack = 0x10; ack <= 0x15; ++ack) EXPECT_EQ(s.sim.cpu.regs[ack], 0x00) << "acknowledge at " << +ack;
    EXPECT_EQ(s.sim.cpu.regs[0x16], 0x5A);
    std::string dump = s.run("i2c dump");
    EXPECT_NE(dump.find("\n0010  ff ff 5a ff "), std::string::npos) << dump;

    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    EXPECT_EQ(capture("sigrok-cli -I vcd -i bus.vcd -P i2c:scl=RB6:sda=RB7 "
                      "-A i2c=address-write:data-write:address-read:data-read"),
              "i2c-1: Write\n"
              "i2c-1: Address write: 50\n"
              "i2c-1: Data write: 12\n"
              "i2c-1: Data write: 5A\n"
              "i2c-1: Write\n"
              "i2c-1: Address write: 50\n"
              "i2c-1: Data write: 12\n"
              "i2c-1: Read\n"
              "i2c-1: Address read: 50\n"
              "i2c-1: Data read: 5A\n");
}

// The transmitter sends 'A' by its TRIS bit alone; the received byte goes to the --uart-out file,
// and the recorded RB1 decodes to the same byte.
TEST(OpenDrain, ASerialTransmitterKeyedByTrisIsReceived) {
    ScratchDir dir;
    copyFirmware("tris_uart_tx");
    writeFile("input.txt", "frequency 4M\nsoftuart b1 9600 8n1\nvcd tx.vcd\ngo done\nvcd off\nq\n");
    std::string out = capture("timeout 20 '" KESTREL_BINARY "' --uart-out received.bin tris_uart_tx.cod < input.txt");
    EXPECT_NE(out.find(">go done\nBreakpoint: Memory\n"), std::string::npos) << out;
    EXPECT_EQ(readFile("received.bin"), "A");

    if (!haveSigrok()) GTEST_SKIP() << "sigrok-cli is not installed";
    EXPECT_EQ(capture("sigrok-cli -I vcd:downsample=1000 -i tx.vcd -P uart:rx=RB1:baudrate=9600 -A uart=rx-data"),
              "uart-1: 41\n");
}

// A line that the program and the device pull low at once stays low until both let go. With the
// chip model on and readusestris off the program reads its own output's line.
TEST(OpenDrain, ALineIsLowWhileAnythingPullsItLow) {
    Session s;
    resetInternal(s.sim);
    s.run("chipmodel on");
    s.run("readusestris off");
    s.run("i2c 2416 b1 b0");  // SCL RB1, SDA RB0: both lines let go
    auto trisb = [&](uint8_t value) { writeRegister(s.sim, 0x86, value); };
    auto sda = [&] { return readRegister(s.sim, 0x06) & 1; };
    EXPECT_EQ(sda(), 1);
    trisb(0xFE);  // START: SDA falls while SCL is high, then SCL falls
    trisb(0xFC);
    for (int bit = 7; bit >= 0; --bit) {
        uint8_t sdaBit = (0xA0 >> bit) & 1;
        trisb(static_cast<uint8_t>(0xFC | sdaBit));
        trisb(static_cast<uint8_t>(0xFE | sdaBit));
        trisb(static_cast<uint8_t>(0xFC | sdaBit));
    }
    trisb(0xFD);  // the program lets SDA go
    EXPECT_EQ(sda(), 1);
    trisb(0xFF);  // the ninth clock rises: the device acknowledges
    EXPECT_EQ(sda(), 0);
    trisb(0xFE);  // the program pulls SDA low as well
    EXPECT_EQ(sda(), 0);
    trisb(0xFC);  // the ninth clock falls: the device lets go, the program still holds it
    EXPECT_EQ(sda(), 0);
    trisb(0xFD);
    EXPECT_EQ(sda(), 1);
    // Something outside that holds the line low wins over the pull-up as well.
    s.run("setports b0=0");
    EXPECT_EQ(sda(), 0);
    // After a reset nothing outside drives the pin, and the line is back on its pull-up.
    s.run("reset");
    EXPECT_EQ(sda(), 1);
}

}  // namespace
}  // namespace kestrel::test
