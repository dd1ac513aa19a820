// The reset, wake and check-switch commands as the user types them.
#include <gtest/gtest.h>

#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

struct Powered : Session {
    Powered() { resetInternal(sim); }
};

TEST(ResetCommand, ClearsCountersTraceAndProgramCounter) {
    Powered s;
    // Each field is given a value that a reset has to change, so a field left out of the reset
    // would be noticed.
    s.sim.cpu.pc = 0x123;
    s.sim.run.totalCycles = 99;
    s.sim.run.runCycles = 9;
    s.sim.run.stopwatchCycles = 5;
    s.sim.run.totalMicros = 3;
    s.sim.traceHistory.entries[0] = 0x0122;
    s.sim.cpu.sleeping = true;
    EXPECT_EQ(s.run("reset"), "");
    EXPECT_EQ(s.sim.cpu.pc, 0);
    EXPECT_EQ(s.sim.run.totalCycles, 0u);
    EXPECT_EQ(s.sim.run.runCycles, 0u);
    EXPECT_EQ(s.sim.run.stopwatchCycles, 0u);
    EXPECT_EQ(s.sim.run.totalMicros, 0u);
    // FFFF marks an empty slot in the trace ring; it cannot be mistaken for an executed address,
    // since those end at 3FF.
    EXPECT_EQ(s.sim.traceHistory.entries[0], 0xFFFF);
    EXPECT_FALSE(s.sim.cpu.sleeping);
}

TEST(ResetCommand, FillsTheRegistersBeforeTheReset) {
    Powered s;
    // The fill comes first and the reset values are laid over it. STATUS, OPTION, TRISA, FSR and
    // PCLATH therefore show their reset values, while general registers and the PORTB latch keep
    // the 5A.
    EXPECT_EQ(s.run("reset 5a"), "");
    for (int a = 0x0C; a <= 0x4F; ++a) EXPECT_EQ(s.sim.cpu.regs[a], 0x5A) << a;
    EXPECT_EQ(s.sim.cpu.regs[reg::STATUS], 0x18);
    EXPECT_EQ(s.sim.cpu.regs[reg::OPTION], 0xFF);
    EXPECT_EQ(s.sim.cpu.regs[reg::TRISA], 0x1F);
    EXPECT_EQ(s.sim.cpu.regs[reg::FSR], 0x00);
    EXPECT_EQ(s.sim.cpu.regs[reg::PCLATH], 0x00);
    EXPECT_EQ(s.sim.cpu.regs[reg::PORTB], 0x5A);  // the latch keeps its value
    EXPECT_EQ(s.sim.cpu.regs[0x50], 0x00);        // unimplemented
    // A typed 0 is a fill value like any other and is not taken as "no value given": the 5A bytes
    // must be gone.
    EXPECT_EQ(s.run("reset 0"), "");
    for (int a = 0x0C; a <= 0x4F; ++a) EXPECT_EQ(s.sim.cpu.regs[a], 0x00) << a;
}

TEST(ResetCommand, BadValueResetsNothing) {
    Powered s;
    s.sim.cpu.pc = 0x42;
    s.sim.cpu.regs[0x20] = 0x33;
    // The value is hex, so 100 is 256 and does not fit a byte. It is checked before anything is
    // changed, which is why the program counter and the register survive.
    EXPECT_EQ(s.run("reset 100"), "         number?\n");
    EXPECT_EQ(s.run("reset xyz"), "         number?\n");
    EXPECT_EQ(s.sim.cpu.pc, 0x42);
    EXPECT_EQ(s.sim.cpu.regs[0x20], 0x33);
}

TEST(ResetCommand, RandomFillRepeatsAfterEveryStart) {
    // Each simulator starts its generator from the same state, so two fresh sessions get the same
    // bytes. This makes a run with random registers repeatable.
    Powered first, second;
    EXPECT_EQ(first.run("reset RAND"), "");
    EXPECT_EQ(second.run("reset rand"), "");
    bool differ = false;
    for (int a = 0x0C; a <= 0x4F; ++a) {
        EXPECT_EQ(first.sim.cpu.regs[a], second.sim.cpu.regs[a]) << a;
        // Without this check a fill with one constant byte would pass as random.
        differ |= first.sim.cpu.regs[a] != first.sim.cpu.regs[0x0C];
    }
    EXPECT_TRUE(differ);
    first.run("reset rand");  // the generator goes on; it is not seeded again
    EXPECT_NE(first.sim.cpu.regs, second.sim.cpu.regs);
}

TEST(ResetCommand, LoadsThePinsFromTheResetLevels) {
    Powered s;
    // The two levels lie on either side of the input threshold: CCCD reads as high and CCCC as
    // low, so just bit 3 is set in the port and pinInputs[1] is 08. The FFFF put on pin 5 must be
    // replaced by its reset level.
    s.sim.ports.resetLevels[1][3] = 0xCCCD;
    s.sim.ports.resetLevels[1][4] = 0xCCCC;
    s.sim.cpu.pinLevel[1][5] = 0xFFFF;
    s.run("reset");
    EXPECT_EQ(s.sim.cpu.pinLevel[1][5], 0);
    EXPECT_EQ(s.sim.cpu.pinInputs[1], 0x08);
    EXPECT_EQ(s.sim.cpu.pinInputs[0], 0x80);  // MCLR high
    // The values kept for edge and change detection are taken from the freshly loaded inputs.
    // Comparing them finds no difference, so the reset itself does not look like a pin change.
    EXPECT_EQ(s.sim.cpu.rb0Previous, 0x08);
    EXPECT_EQ(s.sim.cpu.rbChangeRef, 0x08);
    EXPECT_EQ(s.sim.cpu.ra4Previous, 0x80);
}

TEST(ResetCommand, ClearsTheUserScreenAndTheListingAddresses) {
    Powered s;
    s.sim.userScreen.cells[100] = Cell{'x', 0x70};
    s.sim.userScreen.cursor = 0x0305;
    s.sim.listing.nextUnassembleAddress = s.sim.listing.nextAssembleAddress = 0x123;
    s.run("reset");
    EXPECT_EQ(s.sim.userScreen.cells[100], (Cell{' ', 0x07}));
    EXPECT_EQ(s.sim.userScreen.cursor, 0);
    EXPECT_EQ(s.sim.listing.nextUnassembleAddress, 0);
    EXPECT_EQ(s.sim.listing.nextAssembleAddress, 0);
}

TEST(WakeCommand, Texts) {
    Powered s;
    EXPECT_EQ(s.run("wake"), "Processor already awake\n");
    s.sim.cpu.sleeping = true;
    // In 10 the power-down bit is clear, as after SLEEP. The plain wake leaves STATUS as it is.
    s.sim.cpu.regs[reg::STATUS] = 0x10;
    EXPECT_EQ(s.run("wa"), "Processor awakened\n");
    EXPECT_FALSE(s.sim.cpu.sleeping);
    EXPECT_EQ(s.sim.cpu.regs[reg::STATUS], 0x10);

    s.sim.cpu.sleeping = true;
    s.sim.cpu.regs[reg::STATUS] = 0x1F;
    s.sim.cpu.wdtCounter = 0x1234;
    // With an argument the command also acts on the status bits: 1F becomes 07, so the time-out
    // and power-down bits are cleared and the three arithmetic flags kept. The watchdog counter
    // starts again from its preload.
    EXPECT_EQ(s.run("wake x"), "Processor awakened (with status updates)\n");
    EXPECT_EQ(s.sim.cpu.regs[reg::STATUS], 0x07);
    EXPECT_EQ(s.sim.cpu.wdtCounter, s.sim.cpu.wdtPreload);
}

TEST(WakeCommand, ContinuesAfterSleep) {
    Powered s;
    s.sim.cpu.program[0] = 0x0063;  // SLEEP
    // The processor is run directly here and not by a command, so the test sets the limit that
    // bounds the run.
    s.sim.run.cycleLimit = 3;
    s.sim.cpu.run(s.sim);
    ASSERT_TRUE(s.sim.cpu.sleeping);
    s.run("wake");
    EXPECT_EQ(s.sim.cpu.pc, 1);
}

TEST(SwitchCommands, ShowAndSet) {
    struct Case { const char* line; const char* output; };
    const Case cases[] = {
        {"checks OFF", "Stack over/under flow check: OFF\n"},
        {"checkstack", "Stack over/under flow check: OFF\n"},
        {"CHECKS on", "Stack over/under flow check: ON\n"},
        {"checks maybe", "Stack over/under flow check: ON\n"},
        {"watchdog", "Watchdog expired check: ON\n"},
        {"watchd off", "Watchdog expired check: OFF\n"},
        {"readu Off", "Read Uses TRIS: OFF\n"},
        {"readusestris", "Read Uses TRIS: OFF\n"},
        {"readu ON", "Read Uses TRIS: ON\n"},
    };
    Powered s;
    // All lines run in one session and the order matters: "checks maybe" prints ON because the
    // line before it switched the check on. A missing or unknown word shows the switch without
    // changing it.
    for (const Case& c : cases) EXPECT_EQ(s.run(c.line), c.output) << c.line;
    EXPECT_TRUE(s.sim.cpu.stackCheck);
    EXPECT_FALSE(s.sim.cpu.watchdogCheck);
    EXPECT_TRUE(s.sim.cpu.readUsesTris);
}

TEST(SwitchCommands, StackCheckOffLetsTheNinthCallOverwrite) {
    Powered s;
    s.run("checks OFF");
    // Each word calls the address after it, so nine calls take 18 cycles and nothing returns. With
    // the check off, the ninth return address takes the place of the first one in the eight-level
    // stack, the depth goes on to 9 and the run ends on its limit.
    for (uint16_t a = 0; a < 9; ++a) s.sim.cpu.program[a] = static_cast<uint16_t>(0x2000 | (a + 1));
    s.sim.run.cycleLimit = 18;
    s.sim.cpu.run(s.sim);
    EXPECT_EQ(s.sim.run.stopReason, StopReason::InstructionCount);
    EXPECT_EQ(s.sim.cpu.stackDepth, 9);
    s.run("reset");
    EXPECT_EQ(s.sim.cpu.stackDepth, 0);
    EXPECT_FALSE(s.sim.cpu.stackCheck);  // a reset keeps the switches
}

}  // namespace
}  // namespace kestrel::test
