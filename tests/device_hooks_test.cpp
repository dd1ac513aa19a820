// The engine's two device hooks: which pin changes reach the watchers, with which cause, and which
// cycles reach the per-cycle services. The hooks are replaced by ones that print what they get.
#include <gtest/gtest.h>

#include <string>

#include "cpu/device_pins.h"
#include "cpu_fixture.h"
#include "periph/soft_uart.h"

namespace kestrel::test {
namespace {

// P, R, C, O for the four causes of pin processing.
void printCause(Machine& m, PinChangeCause cause) {
    static constexpr char letters[] = "PRCO";
    simulatorOf(m).console.printf("%c", letters[static_cast<int>(cause)]);
}

struct Watched : Chip {
    explicit Watched(uint32_t watchers) {
        sim.setPinWatcher(watchers, true);  // the port watch masks follow the watchers
        sim.hooks.pinChangeStages = printCause;
        platform.clearTranscript();
    }
    std::string seen() {
        std::string t = platform.transcript();
        platform.clearTranscript();
        return t;
    }
};

TEST(PinChangeCauses, EachCallerPassesItsOwn) {
    Watched chip(~0u);
    chip.load(0x000, {0x0086});  // MOVWF PORTB
    chip.run(1);
    EXPECT_EQ(chip.seen(), "OP");  // the run's start, then the program's port write

    chip.load(0x000, {0x1683, 0x0086});  // BSF STATUS,RP0; MOVWF TRISB
    chip.cpu.pc = 0;
    chip.run(2);
    EXPECT_EQ(chip.seen(), "OO");

    pokeRegister(chip.sim, reg::PORTA, 0x01);  // a command's port write is a port write too
    EXPECT_EQ(chip.seen(), "P");

    powerOnReset(chip.sim);  // the TRISA and TRISB writes, then the reset's own processing
    EXPECT_EQ(chip.seen(), "RRR");

    configChanged(chip.sim);
    EXPECT_EQ(chip.seen(), "C");

    watchdogTimeout(chip.sim);  // the reset, then once more for the port pin display
    EXPECT_EQ(chip.seen(), "RRRO");
}

TEST(PinChangeCauses, WatchersSeeOnlyTheCausesTheyWatch) {
    struct Case {
        const char* name;
        uint32_t watchers;
        const char* expected;  // port write, TRIS write, reset, configuration change
    };
    const Case cases[] = {
        {"start bit", pinWatch::SoftUartStart, "PO"},
        {"port display", pinWatch::PortDisplay, "PO"},
        {"ports window", pinWatch::PortsWindow, "PORRRC"},
        {"I2C bus", pinWatch::I2cBus, "PORRRC"},
        {"none", 0, ""},
    };
    for (const Case& c : cases) {
        Watched chip(c.watchers);
        pokeRegister(chip.sim, reg::PORTB, 0x01);
        pokeRegister(chip.sim, reg::TRISB, 0x0F);
        commonReset(chip.sim);
        configChanged(chip.sim);
        EXPECT_EQ(chip.seen(), c.expected) << c.name;
    }
}

// A watcher that names its pins sees a port write only when it changes one of them as the watchers
// last saw it: an output's latch, an input's input bit.
TEST(PinChangeCauses, AWatcherOfSomePinsSeesOnlyWritesThatChangeThem) {
    Watched chip(pinWatch::SoftUartStart);
    chip.sim.watchPins(pinWatch::SoftUartStart, {0x00, 0x04});  // RB2
    pokeRegister(chip.sim, reg::TRISB, 0xF0);                    // RB0-RB3 outputs
    EXPECT_EQ(chip.seen(), "O");
    struct Step {
        const char* what;
        uint8_t portB;
        const char* expected;
    };
    const Step outputs[] = {
        {"RB0 only", 0x01, ""},
        {"RB2 set", 0x05, "P"},
        {"the same again", 0x05, ""},
        {"RB7, an input's latch", 0x85, ""},
        {"RB2 cleared", 0x81, "P"},
    };
    for (const Step& step : outputs) {
        pokeRegister(chip.sim, reg::PORTB, step.portB);
        EXPECT_EQ(chip.seen(), step.expected) << step.what;
    }
    pokeRegister(chip.sim, reg::TRISB, 0xF4);  // RB2 an input
    EXPECT_EQ(chip.seen(), "O");
    pokeRegister(chip.sim, reg::PORTB, 0x85);
    EXPECT_EQ(chip.seen(), "") << "an input's latch";
    pinEvent(chip.sim, 1, 2, PinAction::Toggle);  // its input bit moves, unprocessed
    pokeRegister(chip.sim, reg::PORTB, 0x85);
    EXPECT_EQ(chip.seen(), "P") << "the input bit moved since the watchers looked";
    pokeRegister(chip.sim, reg::PORTA, 0x1F);
    EXPECT_EQ(chip.seen(), "") << "port A";

    // A watcher that names no pins sees every write.
    chip.sim.setPinWatcher(pinWatch::PortDisplay, true);
    pokeRegister(chip.sim, reg::PORTB, 0x85);
    pokeRegister(chip.sim, reg::PORTB, 0x85);
    EXPECT_EQ(chip.seen(), "PP");
}

// A receive-only soft UART must be stepped in every cycle as much as a transmitting one.
TEST(CycleServices, SteppedInEveryCycleWhileActive) {
    struct Case {
        const char* name;
        bool tx, rx;
        size_t steps;
    };
    const Case cases[] = {
        {"off", false, false, 0},
        {"receive only", false, true, 20},
        {"transmit only", true, false, 20},
    };
    for (const Case& c : cases) {
        Watched chip(0);
        chip.sim.hooks.cycleServices = [](Machine& m) { simulatorOf(m).console.print("."); };
        // A side is active while its bit timer runs.
        chip.sim.softUart.tx.countdown = c.tx ? 1 : 0;
        chip.sim.softUart.rx.countdown = c.rx ? 1 : 0;
        updateSoftUartMasks(chip.sim);
        chip.run(20);  // NOPs
        EXPECT_EQ(chip.seen(), std::string(c.steps, '.')) << c.name;
        EXPECT_EQ(chip.sim.run.runCycles, 20u);
    }
}

// The timed services are stepped in the cycles their slots of the timer queue name, whichever
// slot is earliest, and the cycles between run in the quiet window. A slot is cleared in its cycle.
TEST(CycleServices, TimedServicesSteppedInTheCyclesTheyAreDue) {
    Watched chip(0);
    chip.sim.hooks.runStarting = [](Machine&) {};  // no device sets its slot at the run's start
    chip.sim.hooks.cycleServices = [](Machine& m) {
        simulatorOf(m).console.printf("%llu ", static_cast<unsigned long long>(m.run.runCycles));
        for (int s = 0; s < timer::SlotCount; ++s)
            if (m.timers.due[s] == m.run.runCycles) m.timers.clear(static_cast<timer::Slot>(s));
    };
    chip.sim.setCycleService(cycleService::Stimulus | cycleService::RealTime, true);
    chip.sim.timers.set(timer::RealTime, 250);
    chip.sim.timers.set(timer::Stimulus, 100);
    chip.run(400);  // NOPs
    // The run's first cycle comes before the first window opens, and its last after the window
    // that stops short of the cycle limit.
    EXPECT_EQ(chip.seen(), "1 100 250 400 ");
    EXPECT_EQ(chip.sim.run.runCycles, 400u);
}

// A device that drives an input bit from its pin-change stage, inside the program's port write:
// the RB change test of that instruction's cycle sees it, with the quiet window open as in the
// plain per-cycle path, and the port change interrupt comes at once.
TEST(DevicePins, AnInputBitSetInsideAnInstructionCountsInItsCycle) {
    for (bool perCycle : {true, false}) {
        Watched chip(pinWatch::Vcd);
        chip.sim.hooks.pinChangeStages = [](Machine& m, PinChangeCause cause) {
            if (cause == PinChangeCause::ProgramPortWrite) setInputBits(m, 1, 0x10, 0x10);  // RB4 high
        };
        chip.cpu.quietWindowOff = perCycle;
        // GOTO 5; the routine at 4 loops; three NOPs, MOVWF PORTB, NOPs.
        chip.load(0x000, {0x2805, 0x0000, 0x0000, 0x0000, 0x2804, 0x0000, 0x0000, 0x0000, 0x0086});
        chip.reg(reg::INTCON) = intcon::GIE | intcon::RBIE;
        chip.run(40);
        EXPECT_EQ(chip.cpu.pinInputs[1], 0x10) << perCycle;
        EXPECT_EQ(chip.cpu.stackDepth, 1u) << perCycle;
        EXPECT_EQ(chip.cpu.stack[0], 0x009) << perCycle;  // taken after the port write
        EXPECT_EQ(chip.cpu.pc, 0x004) << perCycle;
    }
}

}  // namespace
}  // namespace kestrel::test
