// The watchdog time-out and the three resets: power-on, MCLR pin and watchdog.
#include "cpu/machine.h"

namespace kestrel {

namespace {

// The watchdog reset path, shared with the MCLR reset.
void watchdogResetPath(Machine& m) {
    Cpu& cpu = m.cpu;
    commonReset(m);
    cpu.regs[reg::STATUS] &= 0x0F;  // clears TO, RP0, RP1 and IRP
    cpu.takeBankFromStatus();
}

void afterTimeout(Machine& m) {
    Cpu& cpu = m.cpu;
    cpu.rbChangeRef = cpu.pinInputs[1] & 0xF0;
    cpu.prescalerCount = 0;
    cpu.wdtCounter = cpu.wdtPreload;
    // Once more for the port pin display, which the reset's own pin processing does not draw.
    if (m.pinWatchers & pinWatch::PortDisplay) processPinChanges(m, PinChangeCause::Other);
}

}  // namespace

// With the watchdog check on the run stops after the current instruction; the time-out takes
// effect all the same: a wake-up from SLEEP, or a reset. The reset leaves PD as it was, unless the
// chip model sets it as the chip does (PD = 0 only for a wake-up from SLEEP).
void watchdogTimeout(Machine& m) {
    Cpu& cpu = m.cpu;
    if (cpu.watchdogCheck) m.run.stopReason = StopReason::WatchdogExpired;
    if (cpu.sleeping) {
        cpu.sleeping = false;
        cpu.regs[reg::STATUS] &= static_cast<uint8_t>(~(status::TO | status::PD));
    } else {
        // The reset's pin changes come before the devices' steps of this cycle.
        const bool inSteps = m.inCycleServices;
        m.inCycleServices = true;
        watchdogResetPath(m);
        m.inCycleServices = inSteps;
        if (cpu.chipModel) cpu.regs[reg::STATUS] |= status::PD;
    }
    afterTimeout(m);
}

void commonReset(Machine& m) {
    Cpu& cpu = m.cpu;
    cpu.sleeping = false;
    cpu.wdtCounter = cpu.wdtPreload;
    cpu.resetRequest = false;
    cpu.stackIndex = cpu.stackDepth = cpu.stackMax = 0;
    cpu.pc = 0;
    cpu.regs[reg::PCL] = 0;
    cpu.pclImageHeld = true;
    cpu.regs[reg::PCLATH] = 0;

    // A data EEPROM write in progress ends with the reset, so EEDATA is not locked against its
    // reset value; the byte has been written already.
    cpu.eeWriteTimer = 0;
    // The TRIS writes process the pins as part of the reset: the port pin display is not drawn.
    pokeRegister(m, reg::OPTION, 0xFF);
    trisWrite(m, 0, 0x1F, PinChangeCause::Reset);
    trisWrite(m, 1, 0xFF, PinChangeCause::Reset);
    pokeRegister(m, reg::EEDATA, 0x00);

    cpu.regs[reg::INTCON] &= intcon::RBIF;
    cpu.regs[reg::EECON1] &= eecon1::WRERR;
    cpu.eeUnlock1 = cpu.eeUnlock2 = 0;

    cpu.rbChangeRef = cpu.pinInputs[1] & 0xF0;
    cpu.rb0Previous = 0;
    cpu.ra4Previous = cpu.pinInputs[0];

    processPinChanges(m, PinChangeCause::Reset);
}

void powerOnReset(Machine& m) {
    Cpu& cpu = m.cpu;
    m.traceHistory.entries.fill(0xFFFF);
    commonReset(m);
    cpu.regs[reg::STATUS] = status::TO | status::PD;
    cpu.takeBankFromStatus();
    cpu.regs[reg::FSR] = 0;
    cpu.wdtCounter = cpu.wdtPreload;
    cpu.resetRequest = false;
    cpu.prescalerCount = 0;
    cpu.tmr0Inhibit = 0;
    cpu.irqPending = cpu.irqTaken = false;
}

// An MCLR reset never reports Watchdog expired; after SLEEP it leaves TO = 1 and PD = 0.
void mclrReset(Machine& m) {
    Cpu& cpu = m.cpu;
    uint8_t st = cpu.regs[reg::STATUS];
    bool wasSleeping = cpu.sleeping;
    cpu.sleeping = false;
    StopReason reason = m.run.stopReason;
    watchdogResetPath(m);
    afterTimeout(m);
    m.run.stopReason = reason;
    cpu.regs[reg::STATUS] = wasSleeping ? static_cast<uint8_t>((st & 0x07) | status::TO) : static_cast<uint8_t>(st & 0x1F);
    cpu.takeBankFromStatus();
    cpu.resetRequest = false;
}

}  // namespace kestrel
