// The data EEPROM's control registers: the EECON2 unlock sequence and EECON1 reads and writes.
#include "cpu/cycle_steps.h"
#include "cpu/machine.h"

namespace kestrel {

// 0x55 starts the unlock; 0xAA completes it only two cycles later, so exactly one single-cycle
// instruction stands between the two writes.
void eecon2Write(Machine& m, uint8_t value) {
    Cpu& cpu = m.cpu;
    settleAndEndQuietWindow(m);
    if (value == 0x55)
        cpu.eeUnlock1 = 3;
    else if (value == 0xAA && cpu.eeUnlock1 == 1)
        cpu.eeUnlock2 = 2;
}

// RD and WR can be set but not cleared by the program; WR only while WREN was already set. A
// write needs the instruction directly after the unlock; the byte is stored at once and the
// write then takes 4 ms at the instruction rate. EEIF reads 0 after any write, unless the chip
// model makes it the read/write bit it is on the chip.
void eecon1Write(Machine& m, uint8_t value) {
    Cpu& cpu = m.cpu;
    uint8_t& con = cpu.regs[reg::EECON1];
    settleAndEndQuietWindow(m);
    if (!(con & eecon1::WREN)) value &= static_cast<uint8_t>(~eecon1::WR);
    uint8_t written = cpu.chipModel ? 0x8F | eecon1::EEIF : 0x8F;
    con = static_cast<uint8_t>((con & (eecon1::RD | eecon1::WR)) | (value & written));
    if (cpu.eeWriteTimer != 0) return;
    uint8_t address = cpu.regs[reg::EEADR];
    if (value & eecon1::RD) {
        if (address < eepromBytes) cpu.regs[reg::EEDATA] = cpu.eeprom[address];
        con &= static_cast<uint8_t>(~eecon1::RD);
    } else if ((value & eecon1::WREN) && (value & eecon1::WR) && cpu.eeUnlock2 == 1) {
        if (address < eepromBytes) cpu.eeprom[address] = cpu.regs[reg::EEDATA];
        cpu.eeWriteTimer = static_cast<uint16_t>(m.clockFrequency / 1000);
    }
}

}  // namespace kestrel
