// The 24xx EEPROM on the bus, driven as a bit-banged master in the program would drive it: every
// line change is a write of PORTA/PORTB or of a TRIS register, every bit read a read of the port.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

// What each size is, written down apart from the program's own table.
struct Device {
    const char* size;  // as typed after "i2c"
    unsigned capacity, page;
    int addressBytes;
    const char *sclName, *sdaName;
    int sclPort, sclBit, sdaPort, sdaBit;
    bool openDrain;  // SDA driven by its TRIS bit over a latch of 0, else by its latch
    // SCL too: no port write at all, so the reads must leave the latch alone (the chip model).
    bool sclOpenDrain = false;
};

const Device devices[] = {
    {"2400", 16, 1, 1, "b6", "b7", 1, 6, 1, 7, true},
    {"2402", 256, 16, 1, "a0", "ra1", 0, 0, 0, 1, false},
    {"2416", 2048, 16, 1, "rb6", "b7", 1, 6, 1, 7, true},
    {"2464", 8192, 32, 2, "a2", "b3", 0, 2, 1, 3, false},
    {"24256", 32768, 64, 2, "b6", "b7", 1, 6, 1, 7, true},
    {"2408", 1024, 16, 1, "b1", "b0", 1, 1, 1, 0, true, true},
    {"24128", 16384, 64, 2, "a3", "ra4", 0, 3, 0, 4, true, true},
};

struct Master {
    Session s;
    const Device& d;
    std::array<uint8_t, 2> latch{}, tris{};

    explicit Master(const Device& device) : d(device) {
        resetInternal(s.sim);
        tris = {0x1F, 0xFF};
        if (d.sclOpenDrain) {
            EXPECT_EQ(s.run("chipmodel on"), "Chip model: ON\n");
            writePort(d.sclPort);  // both latches 0 for good
            writePort(d.sdaPort);
        } else {
            set(tris[d.sclPort], d.sclBit, false);  // SCL is an output
            writeTris(d.sclPort);
        }
        scl(true);
        std::string out = s.run(std::string("i2c ") + d.size + " " + d.sclName + " " + d.sdaName);
        EXPECT_EQ(out, "") << d.size;
    }

    static void set(uint8_t& byte, int bit, bool v) {
        byte = static_cast<uint8_t>(v ? byte | 1 << bit : byte & ~(1 << bit));
    }
    void writePort(int p) { writeRegister(s.sim, static_cast<uint8_t>(0x05 + p), latch[p]); }
    void writeTris(int p) { writeRegister(s.sim, static_cast<uint8_t>(0x85 + p), tris[p]); }

    void scl(bool v) {
        if (d.sclOpenDrain) {
            set(tris[d.sclPort], d.sclBit, v);
            writeTris(d.sclPort);
            return;
        }
        set(latch[d.sclPort], d.sclBit, v);
        writePort(d.sclPort);
    }
    void release() {
        set(tris[d.sdaPort], d.sdaBit, true);
        writeTris(d.sdaPort);
    }
    void sda(bool v) {
        if (d.openDrain) {
            if (v) return release();
            if (!d.sclOpenDrain) {
                set(latch[d.sdaPort], d.sdaBit, false);
                writePort(d.sdaPort);
            }
            set(tris[d.sdaPort], d.sdaBit, false);
            writeTris(d.sdaPort);
            return;
        }
        set(latch[d.sdaPort], d.sdaBit, v);
        writePort(d.sdaPort);
        if (tris[d.sdaPort] >> d.sdaBit & 1) {
            set(tris[d.sdaPort], d.sdaBit, false);
            writeTris(d.sdaPort);
        }
    }
    bool readSda() { return readRegister(s.sim, static_cast<uint8_t>(0x05 + d.sdaPort)) >> d.sdaBit & 1; }

    void start() {
        sda(true);
        scl(true);
        sda(false);
        scl(false);
    }
    void stop() {
        sda(false);
        scl(true);
        sda(true);
    }
    void clockBit(bool v) {
        sda(v);
        scl(true);
        scl(false);
    }
    // True when the device acknowledged.
    bool writeByte(uint8_t b) {
        for (int i = 7; i >= 0; --i) clockBit(b >> i & 1);
        release();
        scl(true);
        bool ack = !readSda();
        scl(false);
        return ack;
    }
    uint8_t readByte(bool ack) {
        release();
        uint8_t b = 0;
        for (int i = 0; i < 8; ++i) {
            scl(true);
            b = static_cast<uint8_t>(b << 1 | (readSda() ? 1 : 0));
            scl(false);
        }
        clockBit(!ack);
        release();
        return b;
    }

    // START, the control byte for address (block bits on the small parts) and the address bytes.
    void header(unsigned address, bool read = false) {
        start();
        uint8_t control = static_cast<uint8_t>(0xA0 | (d.addressBytes == 1 ? (address >> 7 & 0x0E) : 0));
        EXPECT_TRUE(writeByte(control));
        if (d.addressBytes == 2) {
            EXPECT_TRUE(writeByte(static_cast<uint8_t>(address >> 8)));
        }
        EXPECT_TRUE(writeByte(static_cast<uint8_t>(address)));
        if (read) {
            start();
            EXPECT_TRUE(writeByte(static_cast<uint8_t>(control | 1)));
        }
    }
    void write(unsigned address, const std::vector<uint8_t>& data) {
        header(address);
        for (uint8_t b : data) EXPECT_TRUE(writeByte(b));
        stop();
    }
    std::vector<uint8_t> read(unsigned address, int count) {
        header(address, true);
        return readOn(count);
    }
    std::vector<uint8_t> currentRead(int count) {
        start();
        EXPECT_TRUE(writeByte(0xA1));
        return readOn(count);
    }
    std::vector<uint8_t> readOn(int count) {
        std::vector<uint8_t> got;
        for (int i = 0; i < count; ++i) got.push_back(readByte(i + 1 < count));
        stop();
        return got;
    }

    std::vector<uint8_t> store() const {
        return std::vector<uint8_t>(s.sim.i2c.store->begin(), s.sim.i2c.store->begin() + d.capacity);
    }
};

TEST(I2cBus, ByteWriteThenRandomRead) {
    for (const Device& d : devices) {
        SCOPED_TRACE(d.size);
        Master m(d);
        const unsigned address = 0x123 % d.capacity;
        m.write(address, {0x55});
        std::vector<uint8_t> expected(d.capacity, 0xFF);
        expected[address] = 0x55;
        EXPECT_EQ(m.store(), expected);
        EXPECT_EQ(m.read(address, 1), std::vector<uint8_t>{0x55});
    }
}

// Two bytes more than the page, from the page's third byte on: the real part wraps inside the page,
// so the last bytes overwrite the first ones.
TEST(I2cBus, PageWriteWrapsInsideItsPage) {
    for (const Device& d : devices) {
        SCOPED_TRACE(d.size);
        Master m(d);
        const unsigned base = (d.capacity / 2) & ~(d.page - 1);
        const unsigned startAt = base + (2 % d.page);
        std::vector<uint8_t> data;
        for (unsigned k = 0; k < d.page + 2; ++k) data.push_back(static_cast<uint8_t>(0x10 + k));
        m.write(startAt, data);
        std::vector<uint8_t> expected(d.capacity, 0xFF);
        for (unsigned k = 0; k < data.size(); ++k) expected[base + (startAt - base + k) % d.page] = data[k];
        EXPECT_EQ(m.store(), expected);
    }
}

TEST(I2cBus, SequentialReadRunsAcrossTheEndOfMemory) {
    for (const Device& d : devices) {
        SCOPED_TRACE(d.size);
        Master m(d);
        auto& store = *m.s.sim.i2c.store;
        for (unsigned a = 0; a < d.capacity; ++a) store[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
        const unsigned last = d.capacity - 1;
        EXPECT_EQ(m.read(last - 1, 4), (std::vector<uint8_t>{store[last - 1], store[last], store[0], store[1]}));
        // The address counter went on past what was read.
        EXPECT_EQ(m.currentRead(1), std::vector<uint8_t>{store[2]});
    }
}

TEST(I2cBus, CurrentAddressReadFollowsTheLastWrite) {
    for (const Device& d : devices) {
        SCOPED_TRACE(d.size);
        Master m(d);
        (*m.s.sim.i2c.store)[6] = 0x66;
        m.write(5, {0x42});
        EXPECT_EQ(m.currentRead(2), (std::vector<uint8_t>{0x66, 0xFF}));
        EXPECT_EQ((*m.s.sim.i2c.store)[5], 0x42);
    }
}

// A STOP after the address alone stores nothing and leaves the address counter where it was; a STOP
// inside a byte ends the transfer with the whole bytes before it.
TEST(I2cBus, StopAfterTheAddressOrInsideAByte) {
    for (const Device& d : devices) {
        SCOPED_TRACE(d.size);
        Master m(d);
        auto& store = *m.s.sim.i2c.store;
        store[0] = 0x01;
        m.header(9);
        m.stop();
        EXPECT_EQ(m.currentRead(1), std::vector<uint8_t>{0x01});

        m.header(3);
        EXPECT_TRUE(m.writeByte(0x33));
        for (int bit = 0; bit < 4; ++bit) m.clockBit(true);
        m.stop();
        std::vector<uint8_t> expected(d.capacity, 0xFF);
        expected[0] = 0x01;
        expected[3] = 0x33;
        EXPECT_EQ(m.store(), expected);

        // A STOP inside the control byte stores nothing at all.
        m.start();
        for (int bit = 0; bit < 5; ++bit) m.clockBit(bit & 1);
        m.stop();
        EXPECT_EQ(m.store(), expected);
        EXPECT_EQ(m.s.sim.i2c.state, I2cEeprom::State::Idle);
    }
}

// A control byte for another kind of device gets no acknowledge, and neither does anything after it
// until the next START.
TEST(I2cBus, ControlByteOfAnotherDeviceIsNotAcknowledged) {
    for (const Device& d : devices) {
        SCOPED_TRACE(d.size);
        Master m(d);
        m.start();
        EXPECT_FALSE(m.writeByte(0x90));
        EXPECT_FALSE(m.writeByte(0x00));
        EXPECT_FALSE(m.writeByte(0x77));
        m.stop();
        EXPECT_EQ(m.store(), std::vector<uint8_t>(d.capacity, 0xFF));
        m.write(1, {0x77});
        EXPECT_EQ(m.read(1, 1), std::vector<uint8_t>{0x77});
    }
}

// The small parts take address bits 8-10 from the block bits of the control byte.
TEST(I2cBus, BlockBitsSelectTheHighAddressBits) {
    Master m(devices[2]);
    m.start();
    EXPECT_TRUE(m.writeByte(0xA2));  // block 1
    EXPECT_TRUE(m.writeByte(0x23));
    EXPECT_TRUE(m.writeByte(0x55));
    m.stop();
    EXPECT_EQ((*m.s.sim.i2c.store)[0x123], 0x55);
    EXPECT_EQ((*m.s.sim.i2c.store)[0x023], 0xFF);
    std::string dump = m.s.run("i2c dump");
    size_t at = dump.find("\n0120  ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(dump.substr(at + 1, 73),
              "0120  ff ff ff 55 ff ff ff ff ff ff ff ff ff ff ff ff      U            \n");
}

// A master that NAKs the last byte ends the read; the device then sends nothing more.
TEST(I2cBus, NoAcknowledgeEndsTheRead) {
    Master m(devices[2]);
    auto& store = *m.s.sim.i2c.store;
    store[0x10] = 0xA5;
    store[0x11] = 0x00;
    m.header(0x10, true);
    EXPECT_EQ(m.readByte(false), 0xA5);
    // Clocking on without a STOP: the device sends no new byte, so the address counter stays.
    for (int i = 0; i < 9; ++i) m.clockBit(true);
    m.stop();
    EXPECT_EQ(m.s.sim.i2c.address, 0x11);
}

// The device pulls SDA low only for its acknowledge and its 0 bits: when it lets go, the program
// reads the line high on the bus's pull-up.
TEST(I2cBus, TheDeviceLetsGoOfSdaAfterItsAcknowledgeAndItsLastBit) {
    Master m(devices[2]);
    (*m.s.sim.i2c.store)[0] = 0x00;
    m.start();
    for (int i = 7; i >= 0; --i) m.clockBit(0xA0 >> i & 1);
    m.release();
    m.scl(true);
    EXPECT_FALSE(m.readSda());  // acknowledged
    m.scl(false);
    EXPECT_TRUE(m.readSda());
    EXPECT_TRUE(m.writeByte(0x00));
    m.start();
    EXPECT_TRUE(m.writeByte(0xA1));
    for (int i = 0; i < 8; ++i) {
        m.scl(true);
        EXPECT_FALSE(m.readSda());  // the byte at 0 is 00
        m.scl(false);
    }
    EXPECT_TRUE(m.readSda());  // free for the master's acknowledge
    m.clockBit(true);
    m.stop();
}

// A TRIS write that lets SCL go is a rising clock edge at once: the line rises on its pull-up.
TEST(I2cBus, SclLetGoByTrisIsAClockEdgeAtOnce) {
    Master m(devices[2]);
    m.start();
    const uint8_t mask = m.s.sim.i2c.bitMask;
    m.tris[1] |= 0x40;
    m.writeTris(1);
    EXPECT_EQ(m.s.sim.i2c.bitMask, mask >> 1);
}

// The acknowledge pulls RB7's input bit low inside the port write that raises the ninth clock; the
// RB change interrupt follows at once, as it does with every cycle stepped one by one.
TEST(I2cBus, AcknowledgeOnRb7RaisesTheRbChangeInterruptAtOnce) {
    uint64_t cycles[2] = {};
    for (bool stepped : {false, true}) {
        Master m(devices[2]);
        m.s.sim.cpu.quietWindowOff = stepped;
        pinEvent(m.s.sim, 1, 7, PinAction::SetHigh);  // the pull-up
        m.start();
        for (int i = 7; i >= 0; --i) m.clockBit(0xA0 >> i & 1);
        m.release();
        readRegister(m.s.sim, 0x06);  // no change pending
        auto& program = m.s.sim.cpu.program;
        program[0] = 0x2805;  // GOTO 5, over the interrupt vector
        for (int a = 5; a < 0x20; ++a) program[a] = 0x0000;  // NOPs: the engine opens its quiet window
        program[0x20] = 0x1706;  // BSF PORTB,6: the ninth clock rises
        program[0x21] = 0x2821;  // GOTO 21
        m.s.sim.cpu.pc = 0;
        m.s.sim.cpu.regs[0x0B] = 0x88;  // GIE, RBIE
        EXPECT_EQ(m.s.run("go 4").substr(0, 19), "Breakpoint: Memory\n");
        EXPECT_EQ(m.s.sim.cpu.pinInputs[1] & 0x80, 0);
        cycles[stepped] = m.s.sim.run.totalCycles;
    }
    EXPECT_EQ(cycles[0], cycles[1]);
    EXPECT_LT(cycles[0], 0x30u);
}

}  // namespace
}  // namespace kestrel::test
