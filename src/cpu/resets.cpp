// The watchdog time-out and the three resets: power-on, MCLR pin and watchdog.
#include "periph/pin_changes.h"
#include "periph/run_events.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The watchdog reset path, shared with the MCLR reset.
void watchdogResetPath(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    commonReset(sim, false);
    cpu.regs[reg::STATUS] &= 0x0F;  // clears TO, RP0, RP1 and IRP
    cpu.takeBankFromStatus();
}

void afterTimeout(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    cpu.rbChangeRef = cpu.pinInputs[1] & 0xF0;
    cpu.prescalerCount = 0;
    cpu.wdtCounter = cpu.wdtPreload;
    if (sim.ports.showPortStatus) processPinChanges(sim);
}

}  // namespace

// With the watchdog check on the run stops after the current instruction; the time-out takes
// effect all the same: a wake-up from SLEEP, or a reset.
void watchdogTimeout(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    if (cpu.watchdogCheck) sim.run.stopReason = StopReason::WatchdogExpired;
    if (cpu.sleeping) {
        cpu.sleeping = false;
        cpu.regs[reg::STATUS] &= static_cast<uint8_t>(~(status::TO | status::PD));
    } else {
        watchdogResetPath(sim);
    }
    afterTimeout(sim);
}

void commonReset(Simulator& sim, bool clearUserScreen) {
    Cpu& cpu = sim.cpu;
    cpu.sleeping = false;
    cpu.wdtCounter = cpu.wdtPreload;
    cpu.resetRequest = false;
    cpu.stackIndex = cpu.stackDepth = cpu.stackMax = 0;
    cpu.pc = 0;
    cpu.regs[reg::PCL] = 0;
    cpu.pclImageHeld = true;
    cpu.regs[reg::PCLATH] = 0;
    bool show = sim.ports.showPortStatus;  // no port pin display from inside a reset
    sim.ports.showPortStatus = false;

    // A data EEPROM write in progress ends with the reset, so EEDATA is not locked against its
    // reset value; the byte has been written already.
    cpu.eeWriteTimer = 0;
    pokeRegister(sim, reg::OPTION, 0xFF);
    pokeRegister(sim, reg::TRISA, 0x1F);
    pokeRegister(sim, reg::TRISB, 0xFF);
    pokeRegister(sim, reg::EEDATA, 0x00);

    cpu.regs[reg::INTCON] &= intcon::RBIF;
    cpu.regs[reg::EECON1] &= eecon1::WRERR;
    cpu.eeUnlock1 = cpu.eeUnlock2 = 0;

    cpu.rbChangeRef = cpu.pinInputs[1] & 0xF0;
    cpu.rb0Previous = 0;
    cpu.ra4Previous = cpu.pinInputs[0];

    if (clearUserScreen) {
        sim.userScreen.cells.fill(Cell{' ', 0x07});
        sim.userScreen.cursor = 0;
        clearPendingHexDigit(sim);
    }
    processPinChanges(sim);
    sim.ports.showPortStatus = show;
}

void powerOnReset(Simulator& sim, bool clearUserScreen) {
    Cpu& cpu = sim.cpu;
    sim.traceHistory.entries.fill(0xFFFF);
    commonReset(sim, clearUserScreen);
    cpu.regs[reg::STATUS] = status::TO | status::PD;
    cpu.takeBankFromStatus();
    cpu.regs[reg::FSR] = 0;
    cpu.wdtCounter = cpu.wdtPreload;
    cpu.resetRequest = false;
    cpu.prescalerCount = 0;
    sim.listing.nextUnassembleAddress = sim.listing.nextAssembleAddress = 0;
    cpu.tmr0Inhibit = 0;
    cpu.irqPending = cpu.irqTaken = false;
}

// An MCLR reset never reports Watchdog expired; after SLEEP it leaves TO = 1 and PD = 0.
void mclrReset(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint8_t st = cpu.regs[reg::STATUS];
    bool wasSleeping = cpu.sleeping;
    cpu.sleeping = false;
    StopReason reason = sim.run.stopReason;
    watchdogResetPath(sim);
    afterTimeout(sim);
    sim.run.stopReason = reason;
    cpu.regs[reg::STATUS] = wasSleeping ? static_cast<uint8_t>((st & 0x07) | status::TO) : static_cast<uint8_t>(st & 0x1F);
    cpu.takeBankFromStatus();
    cpu.resetRequest = false;
}

}  // namespace kestrel
