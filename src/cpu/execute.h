// The 35 instructions of the 14-bit core, one handler each, and the 64-entry dispatch table on
// bits 13-8 of the instruction word. A handler runs with Cpu.pc already past the instruction and
// Cpu.insnCycles = 1. When stopFlag becomes set it stores nothing more, changes no status bit and
// makes no skip or jump.
#pragma once

#include <array>

#include "cpu/instruction_fields.h"
#include "cpu/register_access.h"

namespace kestrel::execute {

// STATUS after an instruction: the upper five bits as the store left them, C, DC and Z from
// STATUS before the instruction with the affected ones replaced.
inline void setFlags(Cpu& cpu, uint8_t before, uint8_t affected, uint8_t bits) {
    uint8_t low = static_cast<uint8_t>((before & 0x07 & ~affected) | bits);
    cpu.regs[reg::STATUS] = static_cast<uint8_t>((cpu.regs[reg::STATUS] & 0xF8) | low);
}

inline uint8_t zeroFlag(uint8_t result) { return result == 0 ? status::Z : 0; }

inline uint8_t addFlags(uint8_t a, uint8_t b) {
    uint8_t f = zeroFlag(static_cast<uint8_t>(a + b));
    if ((a & 0x0F) + (b & 0x0F) > 0x0F) f |= status::DC;
    if (a + b > 0xFF) f |= status::C;
    return f;
}

// C and DC are "no borrow".
inline uint8_t subtractFlags(uint8_t a, uint8_t b) {
    uint8_t f = zeroFlag(static_cast<uint8_t>(a - b));
    if ((a & 0x0F) >= (b & 0x0F)) f |= status::DC;
    if (a >= b) f |= status::C;
    return f;
}

// Result to W (d = 0) or back to f (d = 1).
inline void storeResult(Simulator& sim, uint16_t word, uint8_t result) {
    if (insn::toFile(word))
        writeFileRegisterInline(sim, insn::file(word), result);
    else
        sim.cpu.w = result;
}

// Skips on ten bits, unlike the fetch increment.
inline void skip(Cpu& cpu) {
    cpu.pc = (cpu.pc + 1) & 0x3FF;
    ++cpu.insnCycles;
}

// A byte operation f,d: reads f, computes, stores, then sets the affected flags.
template <uint8_t Affected, typename Op>
inline void byteOperation(Simulator& sim, Op op) {
    Cpu& cpu = sim.cpu;
    uint16_t word = cpu.opcode;
    uint8_t before = cpu.regs[reg::STATUS];
    uint8_t f = readFileRegisterInline(sim, insn::file(word));
    if (sim.run.stopFlag) return;
    uint8_t flags = 0;
    uint8_t result = op(f, cpu.w, before, flags);
    storeResult(sim, word, result);
    if (sim.run.stopFlag) return;
    if (Affected) setFlags(cpu, before, Affected, flags);
}

constexpr uint8_t ZFlag = status::Z, CFlag = status::C, AllFlags = status::C | status::DC | status::Z;

// 00 0000 0xxx xxxx: RETURN, RETFIE, OPTION, SLEEP, CLRWDT, TRIS 5, TRIS 6; every other word NOP.
// 00 0000 1fff ffff: MOVWF f
inline void miscOrMovwf(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint16_t word = cpu.opcode;
    if (word & 0x80) {  // MOVWF
        writeFileRegisterInline(sim, insn::file(word), cpu.w);
        return;
    }
    switch (word) {
    case 0x0008: popReturn(sim); break;  // RETURN
    case 0x0009: {                       // RETFIE
        uint8_t ic = readRegisterInline(sim, reg::INTCON);
        if (sim.run.stopFlag) return;
        writeRegisterInline(sim, reg::INTCON, ic | intcon::GIE);
        if (sim.run.stopFlag) return;
        popReturn(sim);
        if (sim.run.stopFlag) return;
        cpu.regs[reg::PCL] = static_cast<uint8_t>(cpu.pc);
        break;
    }
    case 0x0062: writeRegisterInline(sim, reg::OPTION, cpu.w); break;  // OPTION
    case 0x0063: enterSleep(sim); break;                               // SLEEP
    case 0x0064: clearWatchdog(sim); break;                            // CLRWDT
    case 0x0065: writeRegisterInline(sim, reg::TRISA, cpu.w); break;   // TRIS 5
    case 0x0066: writeRegisterInline(sim, reg::TRISB, cpu.w); break;   // TRIS 6
    default: break;                                                    // NOP
    }
}

// 00 0001 0xxx xxxx: CLRW; 00 0001 1fff ffff: CLRF f
inline void clear(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint16_t word = cpu.opcode;
    uint8_t before = cpu.regs[reg::STATUS];
    if (word & 0x80) {
        writeFileRegisterInline(sim, insn::file(word), 0);
        if (sim.run.stopFlag) return;
    } else {
        cpu.w = 0;
    }
    setFlags(cpu, before, ZFlag, status::Z);
}

// 00 0010 dfff ffff: SUBWF f,d
inline void subwf(Simulator& sim) {
    byteOperation<AllFlags>(sim, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        fl = subtractFlags(f, w);
        return static_cast<uint8_t>(f - w);
    });
}
// 00 0011 dfff ffff: DECF f,d
inline void decf(Simulator& sim) {
    byteOperation<ZFlag>(sim, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        uint8_t r = static_cast<uint8_t>(f - 1);
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0100 dfff ffff: IORWF f,d
inline void iorwf(Simulator& sim) {
    byteOperation<ZFlag>(sim, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        uint8_t r = f | w;
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0101 dfff ffff: ANDWF f,d
inline void andwf(Simulator& sim) {
    byteOperation<ZFlag>(sim, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        uint8_t r = f & w;
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0110 dfff ffff: XORWF f,d
inline void xorwf(Simulator& sim) {
    byteOperation<ZFlag>(sim, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        uint8_t r = f ^ w;
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0111 dfff ffff: ADDWF f,d
inline void addwf(Simulator& sim) {
    byteOperation<AllFlags>(sim, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        fl = addFlags(f, w);
        return static_cast<uint8_t>(f + w);
    });
}
// 00 1000 dfff ffff: MOVF f,d
inline void movf(Simulator& sim) {
    byteOperation<ZFlag>(sim, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        fl = zeroFlag(f);
        return f;
    });
}
// 00 1001 dfff ffff: COMF f,d
inline void comf(Simulator& sim) {
    byteOperation<ZFlag>(sim, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        uint8_t r = static_cast<uint8_t>(~f);
        fl = zeroFlag(r);
        return r;
    });
}
// 00 1010 dfff ffff: INCF f,d
inline void incf(Simulator& sim) {
    byteOperation<ZFlag>(sim, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        uint8_t r = static_cast<uint8_t>(f + 1);
        fl = zeroFlag(r);
        return r;
    });
}
// 00 1100 dfff ffff: RRF f,d
inline void rrf(Simulator& sim) {
    byteOperation<CFlag>(sim, [](uint8_t f, uint8_t, uint8_t before, uint8_t& fl) {
        fl = f & 1 ? status::C : 0;
        return static_cast<uint8_t>((f >> 1) | ((before & status::C) << 7));
    });
}
// 00 1101 dfff ffff: RLF f,d
inline void rlf(Simulator& sim) {
    byteOperation<CFlag>(sim, [](uint8_t f, uint8_t, uint8_t before, uint8_t& fl) {
        fl = f & 0x80 ? status::C : 0;
        return static_cast<uint8_t>((f << 1) | (before & status::C));
    });
}
// 00 1110 dfff ffff: SWAPF f,d
inline void swapf(Simulator& sim) {
    byteOperation<0>(sim, [](uint8_t f, uint8_t, uint8_t, uint8_t&) {
        return static_cast<uint8_t>((f << 4) | (f >> 4));
    });
}

// DECFSZ and INCFSZ: the result is stored, then a zero result skips.
template <int Step>
inline void stepAndSkip(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint16_t word = cpu.opcode;
    uint8_t f = readFileRegisterInline(sim, insn::file(word));
    if (sim.run.stopFlag) return;
    uint8_t result = static_cast<uint8_t>(f + Step);
    storeResult(sim, word, result);
    if (sim.run.stopFlag) return;
    if (result == 0) skip(cpu);
}
// 00 1011 dfff ffff: DECFSZ f,d
inline void decfsz(Simulator& sim) { stepAndSkip<-1>(sim); }
// 00 1111 dfff ffff: INCFSZ f,d
inline void incfsz(Simulator& sim) { stepAndSkip<1>(sim); }

// 01 00bb bfff ffff: BCF f,b (reads the register, with the read's side effects, and writes it back)
inline void bcf(Simulator& sim) {
    uint16_t word = sim.cpu.opcode;
    uint8_t f = readFileRegisterInline(sim, insn::file(word));
    if (sim.run.stopFlag) return;
    writeFileRegisterInline(sim, insn::file(word), static_cast<uint8_t>(f & ~bitTable[insn::bit(word)]));
}
// 01 01bb bfff ffff: BSF f,b
inline void bsf(Simulator& sim) {
    uint16_t word = sim.cpu.opcode;
    uint8_t f = readFileRegisterInline(sim, insn::file(word));
    if (sim.run.stopFlag) return;
    writeFileRegisterInline(sim, insn::file(word), static_cast<uint8_t>(f | bitTable[insn::bit(word)]));
}
// 01 10bb bfff ffff: BTFSC f,b
inline void btfsc(Simulator& sim) {
    uint16_t word = sim.cpu.opcode;
    uint8_t f = readFileRegisterInline(sim, insn::file(word));
    if (sim.run.stopFlag) return;
    if (!(f & bitTable[insn::bit(word)])) skip(sim.cpu);
}
// 01 11bb bfff ffff: BTFSS f,b
inline void btfss(Simulator& sim) {
    uint16_t word = sim.cpu.opcode;
    uint8_t f = readFileRegisterInline(sim, insn::file(word));
    if (sim.run.stopFlag) return;
    if (f & bitTable[insn::bit(word)]) skip(sim.cpu);
}

// Eleven bits from the word, bits 12-11 from PCLATH bits 4-3.
inline uint16_t jumpTarget(const Cpu& cpu) {
    return static_cast<uint16_t>(insn::address11(cpu.opcode) | ((cpu.regs[reg::PCLATH] & 0x18) << 8));
}
// 10 0kkk kkkk kkkk: CALL k
inline void call(Simulator& sim) {
    pushReturn(sim);
    if (sim.run.stopFlag) return;
    sim.cpu.pc = jumpTarget(sim.cpu);
    ++sim.cpu.insnCycles;
}
// 10 1kkk kkkk kkkk: GOTO k
inline void jump(Simulator& sim) {
    sim.cpu.pc = jumpTarget(sim.cpu);
    ++sim.cpu.insnCycles;
}

// 11 00xx kkkk kkkk: MOVLW k
inline void movlw(Simulator& sim) { sim.cpu.w = insn::literal8(sim.cpu.opcode); }
// 11 01xx kkkk kkkk: RETLW k
inline void retlw(Simulator& sim) {
    popReturn(sim);
    if (sim.run.stopFlag) return;
    sim.cpu.w = insn::literal8(sim.cpu.opcode);
}
// 11 1000 kkkk kkkk: IORLW k
inline void iorlw(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    cpu.w |= insn::literal8(cpu.opcode);
    setFlags(cpu, before, ZFlag, zeroFlag(cpu.w));
}
// 11 1001 kkkk kkkk: ANDLW k
inline void andlw(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    cpu.w &= insn::literal8(cpu.opcode);
    setFlags(cpu, before, ZFlag, zeroFlag(cpu.w));
}
// 11 1010 kkkk kkkk: XORLW k
inline void xorlw(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    cpu.w ^= insn::literal8(cpu.opcode);
    setFlags(cpu, before, ZFlag, zeroFlag(cpu.w));
}
// 11 110x kkkk kkkk: SUBLW k (k - W)
inline void sublw(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    uint8_t k = insn::literal8(cpu.opcode);
    uint8_t flags = subtractFlags(k, cpu.w);
    cpu.w = static_cast<uint8_t>(k - cpu.w);
    setFlags(cpu, before, AllFlags, flags);
}
// 11 111x kkkk kkkk: ADDLW k
inline void addlw(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    uint8_t k = insn::literal8(cpu.opcode);
    uint8_t flags = addFlags(k, cpu.w);
    cpu.w = static_cast<uint8_t>(k + cpu.w);
    setFlags(cpu, before, AllFlags, flags);
}
// 11 1011 xxxx xxxx: unassigned, executes as a one-cycle no-operation
inline void unassigned(Simulator&) {}

using Handler = void (*)(Simulator&);

// Indexed by bits 13-8 of the instruction word.
constexpr std::array<Handler, 64> dispatchTable = {
    miscOrMovwf, clear,  subwf,  decf,   iorwf,  andwf,  xorwf,  addwf,       // 0x00-0x07
    movf,        comf,   incf,   decfsz, rrf,    rlf,    swapf,  incfsz,      // 0x08-0x0F
    bcf,         bcf,    bcf,    bcf,    bsf,    bsf,    bsf,    bsf,         // 0x10-0x17
    btfsc,       btfsc,  btfsc,  btfsc,  btfss,  btfss,  btfss,  btfss,       // 0x18-0x1F
    call,        call,   call,   call,   call,   call,   call,   call,        // 0x20-0x27
    jump,        jump,   jump,   jump,   jump,   jump,   jump,   jump,        // 0x28-0x2F
    movlw,       movlw,  movlw,  movlw,  retlw,  retlw,  retlw,  retlw,       // 0x30-0x37
    iorlw,       andlw,  xorlw,  unassigned, sublw, sublw, addlw, addlw,      // 0x38-0x3F
};

}  // namespace kestrel::execute
