// The debug adapter's view of the simulator: values typed in the editor, stack frames and hit
// conditions, on a fresh Simulator.
#include <gtest/gtest.h>

#include <string>

#include "dap/memory.h"
#include "dap/state_bodies.h"
#include "session.h"

namespace kestrel::dap {
namespace {

using test::Session;

// A bare number is a threshold, not an exact count: "3" is unmet at 2 hits and met at both 3 and
// 4. Equality needs = or ==, and % asks for a multiple, so "%2" is met at 4.
TEST(DapState, HitConditions) {
    struct Case {
        const char* condition;
        uint32_t hits;
        bool met;
    } cases[] = {
        {"", 1, true},      {"3", 2, false},     {"3", 3, true},      {"3", 4, true},
        {">= 3", 3, true},  {"> 3", 3, false},   {"> 3", 4, true},    {"== 3", 4, false},
        {"= 3", 3, true},   {"% 2", 3, false},   {"%2", 4, true},     {"% 0", 4, false},
        {"three", 3, false}, {"< 3", 1, false},  {">=", 1, false},
    };
    // Conditions that cannot be used count as unmet rather than met: a word, the operator <, an
    // operator without its number, and a remainder by 0, which must not reach a division.
    for (const Case& c : cases) EXPECT_EQ(hitConditionMet(c.condition, c.hits), c.met) << c.condition << " at " << c.hits;
}

// The text form is hexadecimal with 0x and padded to four digits. Parsing also takes plain
// decimal, so "26" and "0x001A" are the same address.
TEST(DapState, AddressReferences) {
    EXPECT_EQ(addressText(0x1A), "0x001A");
    EXPECT_EQ(parseAddressText("0x001A"), 0x1Au);
    EXPECT_EQ(parseAddressText("26"), 26u);
    // Without 0x the digits must be decimal, which rules out "1A". 0x100000000 is one more than 32
    // bits hold, and a sign or a leading blank is refused too.
    for (const char* bad : {"", "0x", "1A", "0x1G", "-1", "0x100000000", " 5"})
        EXPECT_EQ(parseAddressText(bad), std::nullopt) << bad;
}

// Padding is required: "AQ==" is the one byte 1, while "AQ" without it is refused. An empty text
// is a valid, empty byte list and differs from a failure, which is nullopt.
TEST(DapState, Base64BothWays) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"", Bytes{}}, {"AQ==", Bytes{1}}, {"AQI=", Bytes{1, 2}}, {"AQID", Bytes{1, 2, 3}},
        {"/wA=", Bytes{0xFF, 0}}, {"AQ", std::nullopt}, {"AQ!=", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromBase64(c.text), c.bytes) << c.text;
        // Refused texts have no bytes to encode, so the way back is checked for the valid rows
        // alone.
        if (c.bytes) {
            EXPECT_EQ(toBase64(*c.bytes), c.text);
        }
    }
}

// A plain reference counts program words but the place counts bytes, two to a word: 0x000A becomes
// byte 20, and the last word, 0x03FF, becomes byte 2046. The other memories count bytes directly.
// Each has its own limit, so 0x0400, reg:0x100 and eeprom:64 (0x40) are one past the end.
TEST(DapState, MemoryReferences) {
    struct Case {
        const char* reference;
        std::optional<MemoryPlace> place;
    } cases[] = {
        {"0x000A", MemoryPlace{Memory::Program, 20}}, {"0x03FF", MemoryPlace{Memory::Program, 2046}},
        {"0x0400", std::nullopt},                     {"reg:0x8C", MemoryPlace{Memory::Registers, 0x8C}},
        {"reg:0x100", std::nullopt},                  {"eeprom:0x3F", MemoryPlace{Memory::Eeprom, 0x3F}},
        {"eeprom:64", std::nullopt},                  {"reg:", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<MemoryPlace> place = parseMemoryReference(c.reference);
        // This has to stop the test on a mismatch, because the lines below dereference both
        // optionals.
        ASSERT_EQ(place.has_value(), c.place.has_value()) << c.reference;
        if (!place) continue;
        EXPECT_EQ(place->memory, c.place->memory) << c.reference;
        EXPECT_EQ(place->byte, c.place->byte) << c.reference;
        // The accepted references are written in the form the formatter produces, so they must
        // come back unchanged.
        EXPECT_EQ(memoryReference(place->memory, place->byte), c.reference);
    }
}

// Slot 0 holds the oldest return address and the frames run newest first, so slot 1 follows the
// PC. A return address is the word after its call: 0x11 is shown as 0x10 and 0x05 as 0x04, while
// the PC is shown as it is.
TEST(DapState, FramesAreThePcAndTheReturnStackShownAtTheirCalls) {
    Cpu cpu;
    cpu.pc = 0x20;
    cpu.stack[0] = 0x05;
    cpu.stack[1] = 0x11;
    cpu.stackIndex = 2;
    cpu.stackDepth = 2;
    std::vector<FrameAddress> frames = frameAddresses(cpu);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].shown, 0x20);
    EXPECT_EQ(frames[1].address, 0x11);
    EXPECT_EQ(frames[1].shown, 0x10);
    EXPECT_EQ(frames[2].shown, 0x04);
    // Pushed past its eight slots: the eight that are there, newest first.
    cpu.stackDepth = 10;
    // Eight stack slots and the PC make nine frames. The depth may exceed the slots, so it has to
    // be capped before it is used as a count.
    EXPECT_EQ(frameAddresses(cpu).size(), 9u);
    cpu.stackDepth = 0xFFFF;  // popped past empty
    EXPECT_EQ(frameAddresses(cpu).size(), 9u);
}

TEST(DapState, RegistersByNameAreReadAndSet) {
    Session s;
    s.run(std::string("load ") + KESTREL_SOURCE_DIR + "/tests/fixtures/cod/source/main.cod");
    std::string error;
    // The leading point makes the value decimal: .20 is stored as 20 and reported back as 0x14.
    EXPECT_EQ(setExpressionValue(s.sim, "count", ".20", error), (nlohmann::json{{"value", "0x14"}}));
    EXPECT_EQ(s.sim.cpu.regs[0x0C], 20);
    EXPECT_EQ(evaluateText(s.sim, "count"), "0x14");
    // A bare register name gives its contents, but in a larger expression the brackets read the
    // register: 0x14 + 1 is 0x15, shown with its decimal value.
    EXPECT_EQ(evaluateText(s.sim, "[count]+1"), "0x15 (21)");
    EXPECT_EQ(evaluateText(s.sim, "0x0C"), "0xC (12)");  // a number, not the register
    EXPECT_EQ(evaluateText(s.sim, "nothing_of_that_name"), std::nullopt);

    // Values typed for a variable are hexadecimal without a prefix, and a register can be named by
    // its address.
    EXPECT_EQ(setVariableValue(s.sim, scope::File, "0x0D", "3F", error), (nlohmann::json{{"value", "0x3F"}}));
    EXPECT_EQ(s.sim.cpu.regs[0x0D], 0x3F);
    EXPECT_EQ(setVariableValue(s.sim, scope::Core, "PC", "3FF", error), (nlohmann::json{{"value", "0x3FF"}}));
    EXPECT_EQ(s.sim.cpu.pc, 0x3FFu);
    EXPECT_EQ(setVariableValue(s.sim, scope::StatusBits, "Z", "1", error), (nlohmann::json{{"value", "1"}}));
    EXPECT_TRUE(s.sim.cpu.regs[reg::STATUS] & status::Z);
    EXPECT_EQ(setVariableValue(s.sim, scope::Eeprom, "0x3F", "A5", error), (nlohmann::json{{"value", "0xA5"}}));
    EXPECT_EQ(s.sim.cpu.eeprom[0x3F], 0xA5);

    // Limits depend on what is set: FF for a register, 3FF for the PC and 1 for a status bit. The
    // values are hexadecimal, so "100" is 256 and just too large for a register.
    struct Refused {
        int reference;
        const char* name;
        const char* value;
        const char* error;
    } refused[] = {
        {scope::File, "count", "100", "100 is out of range (0 to FF)"},
        {scope::Core, "PC", "400", "400 is out of range (0 to 3FF)"},
        {scope::File, "count", "", "not a value: "},
        {scope::File, "nowhere", "1", "no register nowhere"},
        {scope::StatusBits, "Z", "2", "2 is out of range (0 to 1)"},
        {scope::Eeprom, "0x40", "1", "no EEPROM byte 0x40"},
        {scope::Pins, "RB0", "1", "pins are driven with setports or a stimulus, in the debug console"},
        {99, "W", "1", "no variables under reference 99"},
    };
    for (const Refused& r : refused) {
        // Without this, an error left by the row before could stand in for one that was not set.
        error.clear();
        EXPECT_EQ(setVariableValue(s.sim, r.reference, r.name, r.value, error), std::nullopt) << r.name;
        EXPECT_EQ(error, r.error);
    }
    // The rows that tried to change count left the 20 stored at the start of the test.
    EXPECT_EQ(s.sim.cpu.regs[0x0C], 20);
}

}  // namespace
}  // namespace kestrel::dap
