// registers and allregs: the state report, or one register, W or the PC shown or set.
#include "inspect/expression.h"
#include "inspect/register_display.h"
#include "runctl/state_report.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// A row outside the command table counts as the plain registers command.
bool isAllRegs(int row) { return row >= 0 && row < commandCount && commandTable[row].code == code::AllRegs; }

}  // namespace

void cmdRegisters(Simulator& sim, int row) {
    CommandLine& line = sim.line;
    bool limited = !isAllRegs(row);
    // The operand is first read as a token to recognise W and IP; anything else is read again from
    // here as an expression.
    uint16_t saved = line.pos;
    if (!nextToken(line, line.tokenBuffer)) {
        showState(sim, limited);
        return;
    }
    enum class Target { W, Ip, Register } target = Target::Register;
    uint16_t address = 0;
    if (equalNoCase(line.tokenBuffer, "W") == 0) {
        target = Target::W;
    } else if (equalNoCase(line.tokenBuffer, "IP") == 0) {
        target = Target::Ip;
    } else {
        line.pos = saved;
        bool ok = parseOptionalWord(sim, address);
        // Registers are addressed with the bank bit included, so 0xFF is the last one accepted.
        if (!ok || address >= 0x100) {
            parseError(sim, "reg?");
            return;
        }
    }

    skipBlanks(line);
    if (line.atEnd()) {
        // Reads the stored byte through registerMap, without the register's read behaviour. Two
        // digits are a minimum: a PC of 0x123 prints as 123.
        unsigned shown = target == Target::W    ? sim.cpu.w
                         : target == Target::Ip ? sim.cpu.pc
                                                : sim.cpu.regs[registerMap[address]];
        sim.console.printf("%02x\n", shown);
        return;
    }
    uint16_t value = 0;
    if (!parseOptionalWord(sim, value)) {
        parseError(sim, "value?");
        return;
    }
    if (line.tokenBuffer[0] == '\0') {  // only separators followed
        parseError(sim, "value?");
        return;
    }
    switch (target) {
    // Only the low byte is kept, so 0x1FF sets W to 0xFF.
    case Target::W: sim.cpu.w = static_cast<uint8_t>(value); break;
    case Target::Ip:
        // Checked before anything is written, so a refused value leaves both PCL and the PC
        // unchanged.
        if (value >= 0x400) {
            parseError(sim, "out of range");
            return;
        }
        // PCL gets the low byte, 0x23 for 0x123. The full PC is assigned afterwards, so it ends at
        // the value asked for whatever the poke did to it.
        pokeRegister(sim, reg::PCL, static_cast<uint8_t>(value));
        sim.cpu.pc = value;
        break;
    case Target::Register: pokeRegister(sim, static_cast<uint8_t>(address), static_cast<uint8_t>(value)); break;
    }
}

}  // namespace kestrel
