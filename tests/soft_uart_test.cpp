// The software UART: frames the program sends on its TX pin, frames the RX side drives onto the
// chip's receive pin, the softuart and view commands, and the example programs that use them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "periph/devices.h"
#include "session.h"
#include "shell/commands.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

// A powered-on chip with its clock at clockHz and the soft UART configured by args. Received
// text is written into the user screen's cells directly (screen swapping off).
struct Uart : Session {
    explicit Uart(const std::string& args, uint32_t clockHz = 20000000) {
        resetInternal(sim);
        sim.clockFrequency = clockHz;
        sim.screen.screenSwapping = false;
        EXPECT_EQ(run("softuart " + args), "");
    }
    // The user screen's row as text, trailing blanks removed.
    std::string userRow(int row) const {
        std::string text;
        for (int c = 0; c < 80; ++c) text += static_cast<char>(sim.userScreen.cells[row * 80 + c].ch);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // Instruction cycles outside a run, counted as the engine counts them, with the per-cycle
    // services it would step.
    void cycles(int n) {
        for (int i = 0; i < n; ++i) {
            ++sim.run.runCycles;
            if (sim.cycleServices != 0) runCycleServices(sim);
        }
    }
};

// The levels of a frame on the wire, before inversion: start bit, data bits from bit 0 up, the
// parity bit, the stop bits.
std::vector<int> frameLevels(uint8_t byte, int dataBits, char parity, int stopBits) {
    std::vector<int> levels{0};
    int ones = 0;
    for (int b = 0; b < dataBits; ++b) {
        levels.push_back((byte >> b) & 1);
        ones += (byte >> b) & 1;
    }
    if (parity == 'E') levels.push_back(ones & 1);
    if (parity == 'O') levels.push_back(!(ones & 1));
    for (int s = 0; s < stopBits; ++s) levels.push_back(1);
    return levels;
}

// --- The TX side: the program drives RB2 through its port latch, one write a bit, or the open-drain
// way, through its TRIS bit over a latch of 0 (the line's pull-up makes the 1 bits).

struct TxCase {
    const char* format;  // baud and format as softuart takes them
    bool inverted;
    uint8_t byte;
    int corrupt;            // index of a frame bit sent flipped, or -1
    const char* received;   // what the user screen shows
    bool openDrain = false;  // keyed by TRISB
};

class TxFraming : public ::testing::TestWithParam<TxCase> {};

TEST_P(TxFraming, SamplesTheFrameInTheMiddleOfEachBit) {
    const TxCase& c = GetParam();
    Uart u(std::string(c.inverted ? "!" : "") + "b2 " + c.format);
    const SoftUartTx& tx = u.sim.softUart.tx;
    if (!c.openDrain) {
        pokeRegister(u.sim, reg::PORTB, c.inverted ? 0x00 : 0x04);  // idle before the pin drives it
        pokeRegister(u.sim, reg::TRISB, 0x00);
    }
    auto drive = [&](int level) {
        if (c.openDrain)
            pokeRegister(u.sim, reg::TRISB, level ? 0x04 : 0x00);
        else
            pokeRegister(u.sim, reg::PORTB, (level != 0) != c.inverted ? 0x04 : 0x00);
        u.cycles(tx.bitPeriod);
    };
    drive(1);
    std::vector<int> levels = frameLevels(c.byte, tx.dataBits, tx.parity, tx.stopBits);
    if (c.corrupt >= 0) levels[c.corrupt] ^= 1;
    for (int level : levels) drive(level);
    EXPECT_EQ(u.userRow(0), c.received);
    EXPECT_EQ(tx.countdown, 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, TxFraming,
                         ::testing::Values(TxCase{"9600 8n1", false, 'K', -1, "K"},
                                           TxCase{"9600 8n1", true, 'K', -1, "K"},
                                           TxCase{"57600 7e2", false, 0x41, -1, "A"},
                                           TxCase{"110 8o1", true, 0xA5, -1, "\xA5"},
                                           TxCase{"19200 8n2", false, '~', -1, "~"},
                                           TxCase{"2400 7o1", true, 'z', -1, "z"},
                                           // The parity bit is not checked.
                                           TxCase{"9600 8e1", false, 'p', 9, "p"},
                                           TxCase{"9600 7o2", true, 'p', 8, "p"},
                                           // A stop bit of 0 drops the frame.
                                           TxCase{"9600 8n1", false, 'K', 9, ""},
                                           TxCase{"9600 8n2", false, 'K', 10, ""},
                                           TxCase{"9600 8e2", true, 'K', 11, ""},
                                           TxCase{"9600 8n1", false, 'K', -1, "K", true},
                                           TxCase{"57600 7e2", false, 0x41, -1, "A", true},
                                           TxCase{"9600 8n2", false, 'K', 10, "", true}));

// The line on its pull-up falls, whatever pulls it low: each way starts a frame at once, sampled in
// the middle of its bits (260 cycles at 20 MHz and 9600 baud).
TEST(SoftUartTx, TheLineFallingStartsAFrameWhateverMadeItFall) {
    struct Case {
        const char* name;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"port write", {"r 86 0", "r 6 0"}},
        {"TRIS write over a latch of 0", {"r 6 0", "r 86 fb"}},
        {"something outside", {"setports b2=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uart u("b2 9600 8n1");
        const SoftUartTx& tx = u.sim.softUart.tx;
        pokeRegister(u.sim, reg::PORTB, 0x04);
        EXPECT_EQ(u.sim.cpu.pinInputs[1] & 0x04, 0x04);  // an input on the pull-up reads high
        for (const std::string& command : c.commands) {
            EXPECT_EQ(tx.countdown, 0) << command;
            u.run(command);
        }
        EXPECT_EQ(tx.countdown, 260);
        EXPECT_EQ(tx.prevLine, 0);
    }
    // A reset lets the line go (every pin an input) and abandons the frame.
    Uart u("b2 9600 8n1");
    pokeRegister(u.sim, reg::TRISB, 0x00);
    EXPECT_EQ(u.sim.softUart.tx.countdown, 260);
    resetInternal(u.sim);
    EXPECT_EQ(u.sim.softUart.tx.countdown, 0);
    EXPECT_EQ(u.sim.softUart.tx.prevLine, 0x04);
}

// An inverted line idles low and has no pull-up: only the latch of an output drives it, and a bit
// while the pin is an input counts without a sample.
TEST(SoftUartTx, AnInvertedLinesBitWhileThePinIsAnInputCountsWithoutASample) {
    Uart u("!b2 9600 8n1");
    const SoftUartTx& tx = u.sim.softUart.tx;
    EXPECT_EQ(u.sim.busLines[1], 0);
    pokeRegister(u.sim, reg::PORTB, 0x04);  // the start level, but the pin is an input
    EXPECT_EQ(tx.countdown, 0);
    pokeRegister(u.sim, reg::PORTB, 0x00);
    pokeRegister(u.sim, reg::TRISB, 0x00);
    pokeRegister(u.sim, reg::PORTB, 0x04);
    u.cycles(tx.bitPeriod);  // the start bit
    pokeRegister(u.sim, reg::TRISB, 0x04);
    u.cycles(tx.bitPeriod * 9);
    EXPECT_EQ(tx.countdown, 0);
    EXPECT_EQ(tx.bitCounter, 10);
    EXPECT_EQ(u.userRow(0), "");  // only the start bit was sampled: the stop bit position holds 0
}

// A frame with a start or stop bit of the wrong level is dropped and counted; one with a wrong
// parity bit is delivered and counted. The setting line shows both until the next configuration.
TEST(SoftUartTx, FramingAndParityErrorsAreCountedInTheSettingLine) {
    Uart u("b2 9600 8e2");
    const SoftUartTx& tx = u.sim.softUart.tx;
    pokeRegister(u.sim, reg::TRISB, 0x00);
    auto send = [&](uint8_t byte, int corrupt) {
        std::vector<int> levels = frameLevels(byte, 8, 'E', 2);
        if (corrupt >= 0) levels[corrupt] ^= 1;
        pokeRegister(u.sim, reg::PORTB, 0x04);
        u.cycles(tx.bitPeriod);
        for (int level : levels) {
            pokeRegister(u.sim, reg::PORTB, level ? 0x04 : 0x00);
            u.cycles(tx.bitPeriod);
        }
    };
    send('a', -1);
    EXPECT_EQ(u.run("softuart"), "Softuart: TX: pin b2 9600 8E2  RX: None\n");
    send('b', 10);  // the first stop bit
    send('c', 9);   // the parity bit
    send('d', 11);  // the second stop bit
    send('e', 3);   // data bit 2: an "a" arrives, and the parity no longer holds
    EXPECT_EQ(u.userRow(0), "aca");
    EXPECT_EQ(u.run("softuart"), "Softuart: TX: pin b2 9600 8E2  RX: None  2 framing, 2 parity errors\n");
    EXPECT_EQ(u.run("softuart b2 9600 8e2 b1 9600 8n1"), "");
    send('f', 9);
    EXPECT_EQ(u.run("softuart"), "Softuart: TX: pin b2 9600 8E2  RX: pin b1 9600 8N1  1 parity error\n");
}

// A low pulse shorter than half a bit (the pin made an output over a latch of 0, then the latch
// set) is no frame and no error; a frame that follows at once is received whole.
TEST(SoftUartTx, AGlitchBeforeTheFirstFrameIsNoFramingError) {
    Uart u("b2 9600 8n1");
    const SoftUartTx& tx = u.sim.softUart.tx;
    pokeRegister(u.sim, reg::PORTB, 0x00);
    pokeRegister(u.sim, reg::TRISB, 0x00);  // the line falls with the latch at 0
    u.cycles(3);
    pokeRegister(u.sim, reg::PORTB, 0x04);
    u.cycles(tx.bitPeriod);
    for (int level : frameLevels('K', 8, 'N', 1)) {
        pokeRegister(u.sim, reg::PORTB, level ? 0x04 : 0x00);
        u.cycles(tx.bitPeriod);
    }
    EXPECT_EQ(u.userRow(0), "K");
    EXPECT_EQ(u.run("softuart"), "Softuart: TX: pin b2 9600 8N1  RX: None\n");
}

// --- The RX side: what the pin shows cycle by cycle.

// The RB1 input bit after each cycle, as a string of 0 and 1, with the level checked against it.
std::string rxLine(Uart& u, int cycles) {
    std::string line;
    for (int i = 0; i < cycles; ++i) {
        u.cycles(1);
        bool high = u.sim.cpu.pinInputs[1] & 0x02;
        EXPECT_EQ(u.sim.cpu.pinLevel[1][1], high ? 0xFFFF : 0x0000);
        line += high ? '1' : '0';
    }
    return line;
}

// Each frame bit held for period cycles.
std::string held(const std::string& bits, int period) {
    std::string line;
    for (char b : bits) line += std::string(period, b);
    return line;
}

struct RxCase {
    const char* args;
    uint8_t byte;
    const char* bits;  // the frame on the pin, inversion included
};

class RxFraming : public ::testing::TestWithParam<RxCase> {};

TEST_P(RxFraming, DrivesTheFrameFromTheNextCycleOn) {
    const RxCase& c = GetParam();
    // 614400 Hz: 16 cycles a bit at 9600 baud.
    Uart u(std::string("b2 9600 8n1 ") + c.args, 614400);
    ASSERT_EQ(u.sim.softUart.rx.bitPeriod, 16);
    char idle = c.bits[std::string(c.bits).size() - 1];
    EXPECT_EQ((u.sim.cpu.pinInputs[1] & 0x02) != 0, idle == '1');
    EXPECT_EQ(u.sim.ports.resetLevels[1][1], idle == '1' ? 0xFFFF : 0x0000);
    queueRxByte(u.sim, c.byte);
    std::string expected = held(c.bits, 16) + std::string(10, idle);
    EXPECT_EQ(rxLine(u, static_cast<int>(expected.size())), expected);
    EXPECT_EQ(u.sim.softUart.rx.countdown, 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, RxFraming,
                         ::testing::Values(RxCase{"b1 9600 8n1", 0xF0, "0000011111"},
                                           RxCase{"!b1 9600 8n1", 0x55, "1010101010"},
                                           RxCase{"b1 9600 7e2", 'A', "01000001011"},
                                           RxCase{"!b1 9600 7e2", 'C', "10011110000"},
                                           RxCase{"b1 9600 8o1", 0x00, "00000000011"}));

TEST(SoftUartRx, AnEdgeOnRb0SetsIntf) {
    Uart u("b2 9600 8n1 b0 9600 8n1", 614400);
    ASSERT_TRUE(u.sim.cpu.regs[reg::OPTION] & option::INTEDG);  // rising edges
    queueRxByte(u.sim, 0x01);
    u.cycles(16);  // the start bit falls
    EXPECT_FALSE(u.sim.cpu.regs[reg::INTCON] & intcon::INTF);
    u.cycles(1);  // bit 0 rises
    EXPECT_TRUE(u.sim.cpu.regs[reg::INTCON] & intcon::INTF);
}

TEST(SoftUartRx, BytesQueuedBackToBackHoldEachStopBitForAWholeBit) {
    Uart u("b2 9600 8n1 b1 9600 8n1", 614400);
    queueRxByte(u.sim, 0xFF);
    queueRxByte(u.sim, 0x00);
    // The last stop bit lasts 16 cycles; the next start bit follows one cycle after that.
    std::string expected = held("0111111111", 16) + "1" + held("0000000001", 16) + std::string(5, '1');
    EXPECT_EQ(rxLine(u, static_cast<int>(expected.size())), expected);
}

// Decodes 8N1 frames of the given bit period from the line as rxLine records it.
std::string decode(const std::string& line, int period) {
    std::string bytes;
    for (size_t at = line.find('0'); at != std::string::npos; at = line.find('0', at)) {
        size_t middle = at + period / 2;
        if (middle + 9 * period >= line.size()) break;
        int byte = 0;
        for (int b = 0; b < 8; ++b) byte |= (line[middle + (b + 1) * period] - '0') << b;
        bytes += static_cast<char>(byte);
        at = middle + 9 * period;
    }
    return bytes;
}

TEST(SoftUartRx, AFullQueueDropsWhatIsTyped) {
    Uart u("b2 9600 8n1 b1 9600 8n1", 614400);
    std::string typed;
    for (int i = 0; i < 40; ++i) typed += static_cast<char>('A' + i);
    for (char c : typed) queueRxByte(u.sim, static_cast<uint8_t>(c));
    // One byte is on its way, 31 wait, the other 8 are gone.
    EXPECT_TRUE(u.sim.softUart.rx.queueFull());
    EXPECT_EQ(decode(rxLine(u, 33 * 161), 16), typed.substr(0, 32));
}

TEST(SoftUartRx, AResetAbandonsTheFrameButKeepsTheQueue) {
    Uart u("b2 9600 8n1 b1 9600 8n1", 614400);
    queueRxByte(u.sim, 'x');
    queueRxByte(u.sim, 'y');
    rxLine(u, 40);
    resetInternal(u.sim);
    EXPECT_EQ(u.sim.softUart.rx.countdown, 0);
    EXPECT_EQ(u.sim.cpu.pinInputs[1] & 0x02, 0x02);  // the reset level is the idle level
    // The next byte queued starts the line again: y, then z.
    queueRxByte(u.sim, 'z');
    EXPECT_EQ(decode(rxLine(u, 2 * 161 + 20), 16), "yz");
}

TEST(SoftUartRx, TheInputFileWaitsForTheRxSideAndFeedsTheQueueAsItEmpties) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 4200; ++i) text += static_cast<char>(i * 7 + i / 256);  // more than one read
    Uart u("b2 9600 8n1", 614400);
    ASSERT_TRUE(openUartInput(u.sim, dir.file("in.bin", text).c_str()));
    softUartRunStarts(u.sim);
    EXPECT_TRUE(u.sim.softUart.rx.queueEmpty());  // no RX side: the bytes wait
    EXPECT_EQ(u.run("softuart b2 9600 8n1 b1 9600 8n1"), "");
    softUartRunStarts(u.sim);
    std::string line;
    for (size_t i = 0; i < (text.size() + 1) * 161; ++i) {
        u.cycles(1);
        line += u.sim.cpu.pinInputs[1] & 0x02 ? '1' : '0';
    }
    EXPECT_EQ(decode(line, 16), text);
    EXPECT_EQ(u.sim.cycleServices, 0u);  // all sent: the line is idle
}

TEST(SoftUartRx, TypedBytesWithoutAnRxSideAreDropped) {
    Uart u("b2 9600 8n1");
    queueRxByte(u.sim, 'x');
    EXPECT_TRUE(u.sim.softUart.rx.queueEmpty());
    EXPECT_EQ(u.sim.softUart.rx.countdown, 0);
}

// --- The softuart and view commands.

struct CommandCase {
    const char* line;
    const char* printed;
    const char* shown;  // softuart alone afterwards
};

TEST(SoftUartCommand, AcceptedFormsAndEveryError) {
    const char* none = "No soft UART\n";
    const CommandCase cases[] = {
        {"softuart b2 9600 8n1 b1 9600 8n1", "", "Softuart: TX: pin b2 9600 8N1  RX: pin b1 9600 8N1\n"},
        {"softuart rb2 9600 8 n 1", "", "Softuart: TX: pin b2 9600 8N1  RX: None\n"},
        {"softuart !RA0 110 7e2 !b7 57600 8O2", "", "Softuart: TX: pin a0 110 7E2  RX: pin b7 57600 8O2\n"},
        {"softuart a7 300 8n1 ! a4 1200 7 o 1", "", "Softuart: TX: pin a7 300 8N1  RX: pin a4 1200 7O1\n"},
        {"softuart off", "", none},
        {"softuart OfF  ", "", none},
        {"softuart x2 9600 8n1", "           syntax?\n", none},
        {"softuart a5 9600 8n1", "           syntax?\n", none},
        {"softuart b8 9600 8n1", "           syntax?\n", none},
        {"softuart b2", "           number?\n", none},
        {"softuart b2 96k 8n1", "               number?\n", none},
        {"softuart b2 65646 8n1", "                 number?\n", none},
        {"softuart b2 9600 9n1", "                    syntax?\n", none},
        {"softuart b2 9600 8x1", "                    syntax?\n", none},
        {"softuart b2 9600 8n3", "                    syntax?\n", none},
        {"softuart b2 9600 8n", "                   syntax?\n", none},
        {"softuart b2 100 8n1", "                   syntax?\n", none},
        {"softuart b2 57601 8n1", "                     syntax?\n", none},
        {"softuart b2 9600 8n1 b2 9600 8n1", "                                syntax?\n", none},
        {"softuart b2 9600 8n1 b1 0 8n1", "                             syntax?\n", none},
        {"softuart b2 9600 8n1 b1 9600 8n0", "                                syntax?\n", none},
    };
    Session s;
    resetInternal(s.sim);
    EXPECT_EQ(s.run("softuart"), none);
    for (const CommandCase& c : cases) {
        s.run("softuart b3 1200 8n1");  // every command switches the sides off first
        EXPECT_EQ(s.run(c.line), c.printed) << c.line;
        EXPECT_EQ(s.run("softuart"), c.shown) << c.line;
    }
    EXPECT_EQ(s.run("view"), none);
    EXPECT_EQ(s.run("view x"), "     syntax?\n");
}

TEST(SoftUartCommand, TheBaudRateMustFitTheClock) {
    Session s;
    resetInternal(s.sim);
    s.sim.clockFrequency = 32000;
    EXPECT_EQ(s.run("softuart b2 2400 8n1"), "                    frequency too slow for SoftUart\n");
    EXPECT_EQ(s.run("softuart b2 2000 8n1 b1 2400 8n1"), "                                frequency too slow for SoftUart\n");
    EXPECT_EQ(s.run("softuart"), "No soft UART\n");
    EXPECT_EQ(s.run("softuart b2 2000 8n1"), "");
}

TEST(SoftUartCommand, BitPeriodsFollowTheClock) {
    Session s;
    resetInternal(s.sim);
    s.sim.clockFrequency = 4000000;
    s.run("softuart b2 9600 8n1 b1 9600 8n1");
    EXPECT_EQ(s.sim.softUart.tx.bitPeriod, 104);
    EXPECT_EQ(s.sim.softUart.rx.bitPeriod, 104);
    EXPECT_TRUE(softUartTooFast(s.sim, 150000));  // 9375 is below 9600
    s.run("softuart b2 2400 8n1 b1 9600 8n1");
    EXPECT_TRUE(softUartTooFast(s.sim, 150000));
    EXPECT_FALSE(softUartTooFast(s.sim, 153600));
    s.sim.clockFrequency = 153600;
    recomputeBitPeriods(s.sim);
    EXPECT_EQ(s.sim.softUart.tx.bitPeriod, 16);
    EXPECT_EQ(s.sim.softUart.rx.bitPeriod, 4);
}

TEST(SoftUartCommand, ViewWaitsForAKeyAndKeepsTheSwitches) {
    Session s(HeadlessPlatform::Input::Keys);
    resetInternal(s.sim);
    s.sim.screen.screenSwapping = false;
    s.platform.queueKeys("softuart b2 9600 8n1\rview\rxview p\ry");
    s.platform.keyWhenEmpty = key::EndOfInput;
    runCommandLoop(s.sim);
    EXPECT_FALSE(s.sim.screen.screenSwapping);
    EXPECT_FALSE(s.sim.ports.showPortStatus);
    // Each view took one key: the x and the y did not reach the command line.
    EXPECT_EQ(s.platform.transcript(), ">softuart b2 9600 8n1\n>view\n>view p\n>\n");
}

// --- The example programs.

std::string example(const char* name) { return std::string(KESTREL_SOURCE_DIR "/examples/") + name; }

TEST(SoftUartFirmware, TheGreetingAppearsOnTheUserScreen) {
    Uart u("b1 9600 8n1", 4000000);
    u.run("load " + example("uart_hello.hex"));
    std::string out = u.run("g ic=30000");
    EXPECT_EQ(out.rfind("Hello from the PIC16F84A!\r\nBreakpoint: Instruction count\n", 0), 0u) << out;
    EXPECT_EQ(u.userRow(0), "Hello from the PIC16F84A!");
    EXPECT_EQ(u.sim.userScreen.cursor, 0x0100);
}

// With screen swapping on the user screen is in the command window's place while the program
// runs; the run ends with it back in its own cells. Hex display shows every byte as two digits.
TEST(SoftUartFirmware, TheGreetingOnASwappedInUserScreenAndInHex) {
    Session s;
    resetInternal(s.sim);
    s.run("load " + example("uart_hello.hex"));
    s.run("frequency 4M");
    s.run("softuart b1 9600 8n1");
    s.run("hexscreen on");
    std::string out = s.run("g ic=30000");
    EXPECT_EQ(out.rfind("48 65 6C 6C 6F 20 66 72 6F 6D 20 74 68 65 20 50 49 43 31 36 46 38 34 41 21 0D 0A \n"
                        "Breakpoint: Instruction count\n",
                        0),
              0u)
        << out;
    std::string row;
    for (int c = 0; c < 80; ++c) row += static_cast<char>(s.sim.userScreen.cells[c].ch);
    // 81 characters: the last blank wraps to the next row.
    EXPECT_EQ(row, "48 65 6C 6C 6F 20 66 72 6F 6D 20 74 68 65 20 50 49 43 31 36 46 38 34 41 21 0D 0A");
    EXPECT_EQ(s.sim.userScreen.cursor, 0x0101);
}

TEST(SoftUartFirmware, TheEchoProgramReturnsWhatItReceives) {
    TempDir dir;
    Uart u("b1 9600 8n1 b0 9600 8n1", 4000000);
    u.run("load " + example("uart_echo.hex"));
    std::string line = "The quick brown fox jumps over the lazy dog.\r\n";
    ASSERT_TRUE(openUartInput(u.sim, dir.file("in.txt", line + line).c_str()));
    ASSERT_TRUE(openUartOutput(u.sim, dir.name("out.txt").c_str()));
    std::string out = u.run("g ic=30000");
    EXPECT_EQ(out.rfind("Breakpoint: Instruction count\n", 0), 0u) << out;  // --uart-out takes the text
    EXPECT_EQ(dir.read("out.txt"), line + line);
    EXPECT_EQ(u.userRow(0), line.substr(0, line.size() - 2));
    EXPECT_EQ(u.userRow(1), line.substr(0, line.size() - 2));
}

// A full disk under the --uart-out file: the first failed write is reported where the run ends,
// once, and nothing more is written; the session counts as failed.
TEST(SoftUartFirmware, AFullDiskUnderTheOutputFileIsReportedOnce) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    Uart u("b1 9600 8n1", 4000000);
    u.run("load " + example("uart_hello.hex"));
    const std::string name = dir.name("out.txt");
    ASSERT_TRUE(openUartOutput(u.sim, name.c_str()));
    ASSERT_EQ(::dup2(full, u.sim.softUart.out.pending.fd), u.sim.softUart.out.pending.fd);  // the disk is full
    ::close(full);
    // Part of the greeting in the first run, the rest in the second.
    std::string out = u.run("g ic=3000");
    EXPECT_EQ(out.rfind("cannot write " + name + ": No space left on device; serial output to it stopped\n"
                        "Breakpoint: Instruction count\n",
                        0),
              0u)
        << out;
    out = u.run("g ic=6000");
    EXPECT_EQ(out.rfind("Breakpoint: Instruction count\n", 0), 0u) << out;
    u.platform.clearTranscript();
    closeUartOutput(u.sim);
    EXPECT_EQ(u.platform.transcript(), "");
    EXPECT_TRUE(uartOutputLost(u.sim));
    EXPECT_EQ(u.userRow(0), "Hello from the PIC16F84A!");
}

// The engine skips the cycles between bits: stepping every cycle must end in the same state.
TEST(SoftUartFirmware, SkippingTheCyclesBetweenBitsChangesNothing) {
    TempDir dir;
    std::string input = dir.file("in.txt", "0123456789abcdef");
    auto runEcho = [&](bool everyCycle, uint64_t cycles) {
        auto u = std::make_unique<Uart>("b1 9600 8n1 b0 9600 8n1", 4000000);
        u->run("load " + example("uart_echo.hex"));
        u->sim.cpu.quietWindowOff = everyCycle;
        EXPECT_TRUE(openUartInput(u->sim, input.c_str()));
        u->sim.run.cycleLimit = cycles;
        u->sim.cpu.run(u->sim);
        return u;
    };
    // Stops in the middle of frames on both lines, and after the last one.
    for (uint64_t cycles : {5000u, 9123u, 40000u}) {
        auto skipping = runEcho(false, cycles), stepping = runEcho(true, cycles);
        const Simulator &a = skipping->sim, &b = stepping->sim;
        EXPECT_EQ(a.cpu.regs, b.cpu.regs) << cycles;
        EXPECT_EQ(a.cpu.pc, b.cpu.pc) << cycles;
        EXPECT_EQ(a.cpu.pinInputs, b.cpu.pinInputs) << cycles;
        EXPECT_EQ(a.userScreen.cells, b.userScreen.cells) << cycles;
        EXPECT_EQ(a.userScreen.cursor, b.userScreen.cursor) << cycles;
        EXPECT_EQ(a.softUart.tx.countdown, b.softUart.tx.countdown) << cycles;
        EXPECT_EQ(a.softUart.tx.bitCounter, b.softUart.tx.bitCounter) << cycles;
        EXPECT_EQ(a.softUart.tx.shift, b.softUart.tx.shift) << cycles;
        EXPECT_EQ(a.softUart.rx.countdown, b.softUart.rx.countdown) << cycles;
        EXPECT_EQ(a.softUart.rx.bitCounter, b.softUart.rx.bitCounter) << cycles;
        EXPECT_EQ(a.softUart.rx.tail, b.softUart.rx.tail) << cycles;
    }
    EXPECT_EQ(runEcho(false, 40000)->userRow(0), "0123456789abcdef");
}

// A receiver at the wrong baud rate sees frames whose stop bits are wrong: the run says so after
// what it received. A run without such frames says nothing.
TEST(SoftUartFirmware, ARunAtTheWrongBaudRateReportsItsFramingErrors) {
    Uart u("b1 2400 8n1", 4000000);
    u.run("load " + example("uart_hello.hex"));
    std::string out = u.run("g ic=30000");
    const std::string notice = "softuart: 5 framing errors; is the baud rate right?\nBreakpoint: Instruction count\n";
    EXPECT_NE(out.find("\n" + notice), std::string::npos) << out;
    out = u.run("g ic=1000");
    EXPECT_EQ(out.rfind("Breakpoint: Instruction count\n", 0), 0u) << out;
    EXPECT_EQ(u.run("softuart"), "Softuart: TX: pin b1 2400 8N1  RX: None  5 framing errors\n");
}

TEST(SoftUartFirmware, KeysTypedDuringARunReachTheProgram) {
    Uart u("b1 9600 8n1 b0 9600 8n1", 4000000);
    u.run("load " + example("uart_echo.hex"));
    for (char c : std::string("Hi!\r\n")) u.platform.queueKeyEvent(0x1E, static_cast<uint8_t>(c), 0);
    std::string out = u.run("g ic=8000");
    EXPECT_EQ(out.rfind("Hi!\r\nBreakpoint: Instruction count\n", 0), 0u) << out;
    EXPECT_EQ(u.userRow(0), "Hi!");
}


// --- A run takes the TX side's frames from the pin log; what it receives must be what the bit
// timer, stepped in every cycle, receives.

// The transmitter of the benchmarks: "U" without a pause on RB1, 104 cycles a bit.
const std::vector<uint16_t> transmitterU = {
    0x1486, 0x1683, 0x1086, 0x1283, 0x3055, 0x2007, 0x2804, 0x008D, 0x300A, 0x008E, 0x1003, 0x1C03, 0x1086,
    0x1803, 0x1486, 0x2015, 0x1403, 0x0C8D, 0x0B8E, 0x280B, 0x0008, 0x301E, 0x008F, 0x0B8F, 0x2817, 0x0008,
};

struct LoggedCase {
    const char* name;
    const char* uart;
    uint32_t clockHz;
    std::vector<uint16_t> words;  // empty: uart_hello.hex
    std::vector<uint64_t> runs;   // cycle limits of the runs one after another
    std::vector<std::string> setup = {};  // commands for both machines
};
void PrintTo(const LoggedCase& c, std::ostream* os) { *os << c.name; }

// reference: the per-cycle engine with the bit timer; else the fast tiers with the pin log.
std::unique_ptr<Uart> loggedMachine(const LoggedCase& c, bool reference, bool translate) {
    auto u = std::make_unique<Uart>(c.uart, c.clockHz);
    if (c.words.empty()) u->run("load " + example("uart_hello.hex"));
    for (size_t a = 0; a < c.words.size(); ++a) u->sim.cpu.program[a] = c.words[a];
    u->sim.cpu.quietWindowOff = reference;
    u->sim.deviceListeners.bytesAwaited = reference;
    u->sim.cpu.translate = translate;
    for (const std::string& command : c.setup) u->run(command);
    return u;
}

void expectSameReceiver(const Simulator& a, const Simulator& b, const std::string& where) {
    const SoftUartTx &x = a.softUart.tx, &y = b.softUart.tx;
    EXPECT_EQ(a.run.totalCycles, b.run.totalCycles) << where;
    EXPECT_EQ(a.cpu.regs, b.cpu.regs) << where;
    EXPECT_EQ(a.userScreen.cells, b.userScreen.cells) << where;
    EXPECT_EQ(a.userScreen.cursor, b.userScreen.cursor) << where;
    EXPECT_EQ(x.countdown, y.countdown) << where;
    EXPECT_EQ(x.bitCounter, y.bitCounter) << where;
    EXPECT_EQ(x.shift, y.shift) << where;
    EXPECT_EQ(x.prevLine, y.prevLine) << where;
    EXPECT_EQ(x.glitch, y.glitch) << where;
    EXPECT_EQ(x.framingErrors, y.framingErrors) << where;
}

class LoggedFrames : public ::testing::TestWithParam<LoggedCase> {};

// Runs that end in the middle of frames and of bits, a run long enough to fill the pin log's ring
// inside a frame, runs stopped by a breakpoint mid-frame and continued: the user screen, the
// --uart-out file, the framing errors and the receiver's state after each run are the reference's.
TEST_P(LoggedFrames, ReceiveWhatTheBitTimerReceives) {
    const LoggedCase& c = GetParam();
    for (bool translate : {true, false}) {
        SCOPED_TRACE(translate ? "translated" : "interpreted");
        TempDir dir;
        auto ref = loggedMachine(c, true, translate), logged = loggedMachine(c, false, translate);
        EXPECT_TRUE(openUartOutput(ref->sim, dir.file("ref.bin", "").c_str()));
        EXPECT_TRUE(openUartOutput(logged->sim, dir.file("logged.bin", "").c_str()));
        for (uint64_t cycles : c.runs) {
            for (Uart* u : {ref.get(), logged.get()}) {
                u->sim.run.cycleLimit = cycles;
                u->sim.cpu.run(u->sim);
            }
            expectSameReceiver(ref->sim, logged->sim, "after a run of " + std::to_string(cycles));
        }
        EXPECT_EQ(logged->run("breakpoints on 17"), ref->run("breakpoints on 17"));
        for (int stop = 0; stop < 25; ++stop)
            ASSERT_EQ(logged->run("continue ic=3000"), ref->run("continue ic=3000")) << "stop " << stop;
        expectSameReceiver(ref->sim, logged->sim, "after the breakpoint stops");
        EXPECT_EQ(logged->run("softuart"), ref->run("softuart"));
        closeUartOutput(ref->sim);
        closeUartOutput(logged->sim);
        const std::string received = dir.read("logged.bin");
        EXPECT_EQ(received, dir.read("ref.bin"));
        EXPECT_FALSE(received.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LoggedFrames,
    ::testing::Values(LoggedCase{"greeting", "b1 9600 8n1", 4000000, {}, {5000, 1, 2, 9123, 3, 777, 40000}},
                      // Framing errors, and a line that idles low: the frames are wrong all through.
                      LoggedCase{"wrong baud rate", "b1 2400 8n1", 4000000, {}, {7000, 1, 11111, 30000}},
                      LoggedCase{"inverted", "!b1 9600 8n1", 4000000, {}, {5000, 2, 9123, 40000}},
                      // Port writes that leave the piece for the chip model's settling; another
                      // observer that takes the same log, tracing the line and the pins beside it.
                      LoggedCase{"chip model", "b1 9600 8n1", 4000000, {}, {5000, 3, 9123, 40000}, {"chipmodel on"}},
                      LoggedCase{"oscilloscope", "b1 9600 8n1", 4000000, {}, {5000, 3, 9123, 40000}, {"oscope 0 B0 B2"}},
                      // The watchdog resets the chip in a 0 bit (every pin an input: the pull-up
                      // holds the line high).
                      LoggedCase{"watchdog",
                                 "b1 12000 8n1",
                                 5000000,
                                 {},
                                 {5000, 3, 20000, 40000},
                                 {"config 3ff5", "r 81 08", "watchdog off"}},
                      // About 430 000 cycles fill the ring with the pin's edges.
                      LoggedCase{"back to back", "b1 48000 8n1", 20000000, transmitterU, {1000000, 37, 520, 3, 600000}}),
    [](const ::testing::TestParamInfo<LoggedCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// An expectation that waits for received bytes stops at the instruction the last of them ends in;
// the run after it receives the rest from the pin log.
TEST(SoftUartFirmware, AnExpectationStopsAtTheByteAndTheNextRunGoesOn) {
    Uart u("b1 9600 8n1", 4000000);
    u.run("load " + example("uart_hello.hex"));
    std::string out = u.run("expect uart \"from\"");
    EXPECT_NE(out.find("Breakpoint: Expectation met\ntotal: ic=00002936 "), std::string::npos) << out;
    out = u.run("expect uart \"PIC\"");
    EXPECT_NE(out.find("Breakpoint: Expectation met\ntotal: ic=00004A56 "), std::string::npos) << out;
    EXPECT_EQ(u.sim.cpu.pc, 0x1E);
    u.run("g ic=30000");
    EXPECT_EQ(u.userRow(0), "Hello from the PIC16F84A!");
}

// Snapshots taken inside a run's frames: back puts the receiver where a run to that moment leaves
// it, and the bytes received from there are the reference's.
TEST(SoftUartFirmware, BackIntoAFrameReceivesTheRestOfIt) {
    const LoggedCase c{"back", "b1 48000 8n1", 20000000, transmitterU, {}};
    for (bool translate : {true, false}) {
        SCOPED_TRACE(translate ? "translated" : "interpreted");
        auto u = loggedMachine(c, false, translate);
        u->run("history on");
        u->sim.history.interval = 700;
        for (uint64_t cycles : {20000u, 3u, 15001u}) {
            u->sim.run.cycleLimit = cycles;
            u->sim.cpu.run(u->sim);
        }
        auto ref = loggedMachine(c, true, translate);
        for (const char* back : {"back 9", "back 2F3", "back 1000"}) {
            u->run(back);
            while (ref->sim.run.totalCycles > u->sim.run.totalCycles) ref = loggedMachine(c, true, translate);
            while (ref->sim.run.totalCycles < u->sim.run.totalCycles) {
                ref->sim.run.cycleLimit = 1;
                ref->sim.cpu.run(ref->sim);
            }
            const SoftUartTx &x = u->sim.softUart.tx, &y = ref->sim.softUart.tx;
            ASSERT_EQ(u->sim.run.totalCycles, ref->sim.run.totalCycles) << back;
            EXPECT_EQ(u->sim.cpu.regs, ref->sim.cpu.regs) << back;
            EXPECT_EQ(x.countdown, y.countdown) << back;
            EXPECT_EQ(x.bitCounter, y.bitCounter) << back;
            EXPECT_EQ(x.shift, y.shift) << back;
            EXPECT_EQ(x.prevLine, y.prevLine) << back;
        }
        EXPECT_NE(u->sim.softUart.tx.bitCounter, 0);  // inside a frame
        for (Uart* m : {u.get(), ref.get()}) {
            m->sim.firmwareTests.receivedCount = 0;
            m->sim.run.cycleLimit = 5000;
            m->sim.cpu.run(m->sim);
        }
        auto received = [](const Uart& m) {
            const FirmwareTests& t = m.sim.firmwareTests;
            return std::string(t.received.begin(), t.received.begin() + static_cast<std::ptrdiff_t>(t.receivedCount));
        };
        EXPECT_EQ(received(*u), received(*ref));
        EXPECT_EQ(received(*u).substr(0, 4), "UUUU");
    }
}

}  // namespace
}  // namespace kestrel::test
