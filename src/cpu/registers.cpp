// The register file: per-register read and write behaviours, the access entry points, the
// return stack and the configuration word.
#include "cpu/cycle_steps.h"
#include "cpu/register_access.h"
#include "cpu/machine.h"

namespace kestrel {

uint8_t readSpecial(Machine& m, uint8_t t) {
    switch (t) {
    case reg::TMR0:
        settleQuietCycles(m);
        return m.cpu.regs[reg::TMR0];
    case reg::PCL: return m.cpu.pclImageHeld ? m.cpu.regs[reg::PCL] : static_cast<uint8_t>(m.cpu.pc);
    default: return 0;  // INDF reached through FSR, EECON2, unimplemented locations
    }
}

void writeSpecial(Machine& m, uint8_t t, uint8_t value) {
    Cpu& cpu = m.cpu;
    switch (t) {
    case reg::TMR0: tmr0Write(m, value); break;
    case reg::OPTION: optionWrite(m, value); break;
    case reg::PCL:
        cpu.regs[reg::PCL] = value;
        cpu.pclImageHeld = true;
        cpu.pc = static_cast<uint16_t>(cpu.regs[reg::PCLATH] << 8 | value);
        ++cpu.insnCycles;
        cpu.endQuietWindowAfterInstruction();  // the engine then takes the new PC from the record
        break;
    case reg::STATUS:
        cpu.regs[reg::STATUS] = static_cast<uint8_t>((cpu.regs[reg::STATUS] & (status::TO | status::PD)) |
                                                     (value & ~(status::TO | status::PD)));
        cpu.takeBankFromStatus();
        break;
    case reg::TRISA:
        if (!trisWriteUnseen(m, 0, value & 0x1Fu)) trisWrite(m, 0, value, PinChangeCause::Other);
        break;
    case reg::TRISB:
        if (!trisWriteUnseen(m, 1, value)) trisWrite(m, 1, value, PinChangeCause::Other);
        break;
    case reg::EEDATA:
    case reg::EEADR:
        if (cpu.eeWriteTimer == 0) cpu.regs[t] = value;  // locked while a write is in progress
        break;
    case reg::EECON1: eecon1Write(m, value); break;
    case reg::EECON2: eecon2Write(m, value); break;
    case reg::PCLATH: cpu.regs[reg::PCLATH] = value & 0x1F; break;
    case reg::INTCON:
        settleAndEndQuietWindow(m);
        cpu.regs[reg::INTCON] = value;
        break;
    default: break;  // INDF reached through FSR, unimplemented locations
    }
}

uint8_t accessTarget(const Cpu& cpu, uint8_t address) { return accessTargetInline(cpu, address); }
uint8_t readTarget(Machine& m, uint8_t target) { return readTargetInline(m, target); }
void writeTarget(Machine& m, uint8_t target, uint8_t value) { writeTargetInline(m, target, value); }

uint8_t readRegister(Machine& m, uint8_t address) {
    return m.run.regBreaksInForce != 0 ? m.hooks.checkRegisterRead(m, address) : readUnchecked(m, address);
}

void writeRegister(Machine& m, uint8_t address, uint8_t value) {
    if (m.run.regBreaksInForce != 0)
        m.hooks.checkRegisterWrite(m, address, value);
    else
        writeUnchecked(m, address, value);
}

// f plus 0x80 when RP0 is set; RP1 and IRP play no part on this chip.
static uint8_t bankedAddress(const Cpu& cpu, uint8_t f) {
    return static_cast<uint8_t>(f | ((cpu.regs[reg::STATUS] & status::RP0) << 2));
}

uint8_t readFileRegister(Machine& m, uint8_t f) { return readRegister(m, bankedAddress(m.cpu, f)); }

void writeFileRegister(Machine& m, uint8_t f, uint8_t value) {
    if (!m.run.stopFlag) writeRegister(m, bankedAddress(m.cpu, f), value);
}

// A PCL write of the program takes a cycle more; one of a command leaves the cycle count of the
// instruction (and of each pass while asleep) as it was.
void pokeRegister(Machine& m, uint8_t address, uint8_t value) {
    uint32_t cycles = m.cpu.insnCycles;
    writeUnchecked(m, address, value);
    m.cpu.insnCycles = cycles;
}

void pushReturn(Machine& m) {
    Cpu& cpu = m.cpu;
    if (cpu.stackCheck && cpu.stackDepth >= stackSlots) {
        m.run.stopReason = StopReason::StackOverflow;
        m.run.stopFlag = true;
        cpu.endQuietWindowAfterInstruction();
        return;
    }
    cpu.stack[cpu.stackIndex] = cpu.pc;
    cpu.stackIndex = (cpu.stackIndex + 1) & (stackSlots - 1);
    ++cpu.stackDepth;
    if (cpu.stackDepth > cpu.stackMax) cpu.stackMax = cpu.stackDepth;
}

void popReturn(Machine& m) {
    Cpu& cpu = m.cpu;
    if (cpu.stackCheck && cpu.stackDepth == 0) {
        m.run.stopReason = StopReason::StackUnderflow;
        m.run.stopFlag = true;
        cpu.endQuietWindowAfterInstruction();
        return;
    }
    cpu.stackIndex = (cpu.stackIndex - 1) & (stackSlots - 1);
    cpu.pc = cpu.stack[cpu.stackIndex];
    ++cpu.insnCycles;
    --cpu.stackDepth;
    if (cpu.stackDepth > cpu.stackMax) cpu.stackMax = cpu.stackDepth;
}

void configChanged(Machine& m) {
    m.cpu.wdtEnabled = (m.cpu.configWord & 0x04) != 0;
    processPinChanges(m, PinChangeCause::ConfigChange);
}

}  // namespace kestrel
