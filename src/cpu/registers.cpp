// The register file: per-register read and write behaviours, the access entry points, the
// return stack and the configuration word.
#include "cpu/cycle_steps.h"
#include "cpu/register_access.h"
#include "periph/peripherals.h"
#include "periph/pin_changes.h"
#include "shell/simulator.h"

namespace kestrel {

uint8_t readSpecial(Simulator& sim, uint8_t t) {
    switch (t) {
    case reg::TMR0:
        settleQuietCycles(sim);
        return sim.cpu.regs[reg::TMR0];
    case reg::PCL: return sim.cpu.pclImageHeld ? sim.cpu.regs[reg::PCL] : static_cast<uint8_t>(sim.cpu.pc);
    default: return 0;  // INDF reached through FSR, EECON2, unimplemented locations
    }
}

void writeSpecial(Simulator& sim, uint8_t t, uint8_t value) {
    Cpu& cpu = sim.cpu;
    switch (t) {
    case reg::TMR0: tmr0Write(sim, value); break;
    case reg::OPTION: optionWrite(sim, value); break;
    case reg::PCL:
        cpu.regs[reg::PCL] = value;
        cpu.pclImageHeld = true;
        cpu.pc = static_cast<uint16_t>(cpu.regs[reg::PCLATH] << 8 | value);
        ++cpu.insnCycles;
        cpu.closeQuietWindow();  // the engine then takes the new PC from the record
        break;
    case reg::STATUS:
        cpu.regs[reg::STATUS] = static_cast<uint8_t>((cpu.regs[reg::STATUS] & (status::TO | status::PD)) |
                                                     (value & ~(status::TO | status::PD)));
        cpu.takeBankFromStatus();
        break;
    case reg::TRISA: trisWrite(sim, 0, value); break;
    case reg::TRISB: trisWrite(sim, 1, value); break;
    case reg::EEDATA:
    case reg::EEADR:
        if (cpu.eeWriteTimer == 0) cpu.regs[t] = value;  // locked while a write is in progress
        break;
    case reg::EECON1: eecon1Write(sim, value); break;
    case reg::EECON2: eecon2Write(sim, value); break;
    case reg::PCLATH: cpu.regs[reg::PCLATH] = value & 0x1F; break;
    case reg::INTCON:
        endQuietWindow(sim);
        cpu.regs[reg::INTCON] = value;
        break;
    default: break;  // INDF reached through FSR, unimplemented locations
    }
}

uint8_t accessTarget(const Cpu& cpu, uint8_t address) { return accessTargetInline(cpu, address); }
uint8_t readTarget(Simulator& sim, uint8_t target) { return readTargetInline(sim, target); }
void writeTarget(Simulator& sim, uint8_t target, uint8_t value) { writeTargetInline(sim, target, value); }

uint8_t readRegister(Simulator& sim, uint8_t address) {
    return sim.run.regBreaksInForce != 0 ? checkRegisterRead(sim, address) : readUnchecked(sim, address);
}

void writeRegister(Simulator& sim, uint8_t address, uint8_t value) {
    if (sim.run.regBreaksInForce != 0)
        checkRegisterWrite(sim, address, value);
    else
        writeUnchecked(sim, address, value);
}

// f plus 0x80 when RP0 is set; RP1 and IRP play no part on this chip.
static uint8_t bankedAddress(const Cpu& cpu, uint8_t f) {
    return static_cast<uint8_t>(f | ((cpu.regs[reg::STATUS] & status::RP0) << 2));
}

uint8_t readFileRegister(Simulator& sim, uint8_t f) { return readRegister(sim, bankedAddress(sim.cpu, f)); }

void writeFileRegister(Simulator& sim, uint8_t f, uint8_t value) {
    if (!sim.run.stopFlag) writeRegister(sim, bankedAddress(sim.cpu, f), value);
}

// A PCL write of the program takes a cycle more; one of a command leaves the cycle count of the
// instruction (and of each pass while asleep) as it was.
void pokeRegister(Simulator& sim, uint8_t address, uint8_t value) {
    uint16_t inForce = sim.run.regBreaksInForce;
    uint32_t cycles = sim.cpu.insnCycles;
    sim.run.regBreaksInForce = 0;
    writeUnchecked(sim, address, value);
    sim.run.regBreaksInForce = inForce;
    sim.cpu.insnCycles = cycles;
}

void pushReturn(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    if (cpu.stackCheck && cpu.stackDepth >= stackSlots) {
        sim.run.stopReason = StopReason::StackOverflow;
        sim.run.stopFlag = true;
        cpu.closeQuietWindow();
        return;
    }
    cpu.stack[cpu.stackIndex] = cpu.pc;
    cpu.stackIndex = (cpu.stackIndex + 1) & (stackSlots - 1);
    ++cpu.stackDepth;
    if (cpu.stackDepth > cpu.stackMax) cpu.stackMax = cpu.stackDepth;
}

void popReturn(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    if (cpu.stackCheck && cpu.stackDepth == 0) {
        sim.run.stopReason = StopReason::StackUnderflow;
        sim.run.stopFlag = true;
        cpu.closeQuietWindow();
        return;
    }
    cpu.stackIndex = (cpu.stackIndex - 1) & (stackSlots - 1);
    cpu.pc = cpu.stack[cpu.stackIndex];
    ++cpu.insnCycles;
    --cpu.stackDepth;
    if (cpu.stackDepth > cpu.stackMax) cpu.stackMax = cpu.stackDepth;
}

void configChanged(Simulator& sim) {
    sim.cpu.wdtEnabled = (sim.cpu.configWord & 0x04) != 0;
    bool show = sim.ports.showPortStatus;
    sim.ports.showPortStatus = false;
    processPinChanges(sim);
    sim.ports.showPortStatus = show;
}

}  // namespace kestrel
