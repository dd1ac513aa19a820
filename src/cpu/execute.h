// The 35 instructions of the 14-bit core, one handler each; the run engine dispatches to them
// through a table indexed by the handler group the instruction table gives each word
// (instruction_table.cpp, where group 0's split is decided). A handler runs with Cpu.pc already
// past the instruction and Cpu.insnCycles = 1. When stopFlag becomes set it stores nothing more,
// changes no status bit and makes no skip or jump. Checked: register breakpoints are in force for
// the run.
#pragma once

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

// Skips on ten bits, unlike the fetch increment.
inline void skip(Cpu& cpu) {
    cpu.pc = (cpu.pc + 1) & 0x3FF;
    ++cpu.insnCycles;
}

constexpr uint8_t ZFlag = status::Z, CFlag = status::C, AllFlags = status::C | status::DC | status::Z;

// A byte operation f,d: reads f, computes result and flags with op(f, W, STATUS before), stores
// to W (d = 0) or f (d = 1), then sets the affected flags.
template <bool Checked, uint8_t Affected, typename Op>
inline void byteOperation(Machine& m, uint16_t word, Op op) {
    Cpu& cpu = m.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    uint8_t t;
    if (!Checked && plainRegister(fileAddress(cpu, insn::file(word)), t)) {
        // The store cannot reach STATUS: the flags go on the STATUS read before.
        uint8_t flags = 0;
        uint8_t result = op(cpu.regs[t], cpu.w, before, flags);
        if (insn::toFile(word))
            cpu.regs[t] = result;
        else
            cpu.w = result;
        if constexpr (Affected != 0)
            cpu.regs[reg::STATUS] = static_cast<uint8_t>((before & ~Affected) | flags);
        return;
    }
    uint8_t f = readFile<Checked>(m, insn::file(word));
    if (accessStopped<Checked>(m)) return;
    uint8_t flags = 0;
    uint8_t result = op(f, cpu.w, before, flags);
    if (insn::toFile(word)) {
        writeFile<Checked>(m, insn::file(word), result);
        if (accessStopped<Checked>(m)) return;
    } else {
        cpu.w = result;
    }
    if constexpr (Affected != 0) setFlags(cpu, before, Affected, flags);
}

// 00 0000 1fff ffff: MOVWF f
template <bool Checked>
inline void movwf(Machine& m, uint16_t word) {
    writeFile<Checked>(m, insn::file(word), m.cpu.w);
}

// 00 0000 0xxx xxxx: RETURN 0x08, RETFIE 0x09, OPTION 0x62, SLEEP 0x63, CLRWDT 0x64, TRIS 0x65
// and 0x66; every other word of the range is NOP.
template <bool Checked>
inline void control(Machine& m, uint16_t word) {
    Cpu& cpu = m.cpu;
    switch (word) {
    case 0x0008: popReturn(m); break;  // RETURN
    case 0x0009: {                       // RETFIE
        uint8_t ic = readAddress<Checked>(m, reg::INTCON);
        if (accessStopped<Checked>(m)) return;
        writeAddress<Checked>(m, reg::INTCON, ic | intcon::GIE);
        if (accessStopped<Checked>(m)) return;
        popReturn(m);
        if (m.run.stopFlag) return;
        cpu.regs[reg::PCL] = static_cast<uint8_t>(cpu.pc);
        cpu.pclImageHeld = true;
        break;
    }
    case 0x0062: writeAddress<Checked>(m, reg::OPTION, cpu.w); break;  // OPTION
    case 0x0063: enterSleep(m); break;                                 // SLEEP
    case 0x0064: clearWatchdog(m); break;                              // CLRWDT
    case 0x0065: writeAddress<Checked>(m, reg::TRISA, cpu.w); break;   // TRIS 5
    case 0x0066: writeAddress<Checked>(m, reg::TRISB, cpu.w); break;   // TRIS 6
    default: break;                                                      // NOP
    }
}

// 00 0001 0xxx xxxx: CLRW; 00 0001 1fff ffff: CLRF f
template <bool Checked>
inline void clear(Machine& m, uint16_t word) {
    Cpu& cpu = m.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    if (word & 0x80) {
        writeFile<Checked>(m, insn::file(word), 0);
        if (accessStopped<Checked>(m)) return;
    } else {
        cpu.w = 0;
    }
    setFlags(cpu, before, ZFlag, status::Z);
}

// 00 0010 dfff ffff: SUBWF f,d
template <bool Checked>
inline void subwf(Machine& m, uint16_t word) {
    byteOperation<Checked, AllFlags>(m, word, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        fl = subtractFlags(f, w);
        return static_cast<uint8_t>(f - w);
    });
}
// 00 0011 dfff ffff: DECF f,d
template <bool Checked>
inline void decf(Machine& m, uint16_t word) {
    byteOperation<Checked, ZFlag>(m, word, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        uint8_t r = static_cast<uint8_t>(f - 1);
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0100 dfff ffff: IORWF f,d
template <bool Checked>
inline void iorwf(Machine& m, uint16_t word) {
    byteOperation<Checked, ZFlag>(m, word, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        uint8_t r = f | w;
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0101 dfff ffff: ANDWF f,d
template <bool Checked>
inline void andwf(Machine& m, uint16_t word) {
    byteOperation<Checked, ZFlag>(m, word, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        uint8_t r = f & w;
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0110 dfff ffff: XORWF f,d
template <bool Checked>
inline void xorwf(Machine& m, uint16_t word) {
    byteOperation<Checked, ZFlag>(m, word, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        uint8_t r = f ^ w;
        fl = zeroFlag(r);
        return r;
    });
}
// 00 0111 dfff ffff: ADDWF f,d
template <bool Checked>
inline void addwf(Machine& m, uint16_t word) {
    byteOperation<Checked, AllFlags>(m, word, [](uint8_t f, uint8_t w, uint8_t, uint8_t& fl) {
        fl = addFlags(f, w);
        return static_cast<uint8_t>(f + w);
    });
}
// 00 1000 dfff ffff: MOVF f,d
template <bool Checked>
inline void movf(Machine& m, uint16_t word) {
    byteOperation<Checked, ZFlag>(m, word, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        fl = zeroFlag(f);
        return f;
    });
}
// 00 1001 dfff ffff: COMF f,d
template <bool Checked>
inline void comf(Machine& m, uint16_t word) {
    byteOperation<Checked, ZFlag>(m, word, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        uint8_t r = static_cast<uint8_t>(~f);
        fl = zeroFlag(r);
        return r;
    });
}
// 00 1010 dfff ffff: INCF f,d
template <bool Checked>
inline void incf(Machine& m, uint16_t word) {
    byteOperation<Checked, ZFlag>(m, word, [](uint8_t f, uint8_t, uint8_t, uint8_t& fl) {
        uint8_t r = static_cast<uint8_t>(f + 1);
        fl = zeroFlag(r);
        return r;
    });
}
// 00 1100 dfff ffff: RRF f,d
template <bool Checked>
inline void rrf(Machine& m, uint16_t word) {
    byteOperation<Checked, CFlag>(m, word, [](uint8_t f, uint8_t, uint8_t before, uint8_t& fl) {
        fl = f & 1 ? status::C : 0;
        return static_cast<uint8_t>((f >> 1) | ((before & status::C) << 7));
    });
}
// 00 1101 dfff ffff: RLF f,d
template <bool Checked>
inline void rlf(Machine& m, uint16_t word) {
    byteOperation<Checked, CFlag>(m, word, [](uint8_t f, uint8_t, uint8_t before, uint8_t& fl) {
        fl = f & 0x80 ? status::C : 0;
        return static_cast<uint8_t>((f << 1) | (before & status::C));
    });
}
// 00 1110 dfff ffff: SWAPF f,d
template <bool Checked>
inline void swapf(Machine& m, uint16_t word) {
    byteOperation<Checked, 0>(m, word, [](uint8_t f, uint8_t, uint8_t, uint8_t&) {
        return static_cast<uint8_t>((f << 4) | (f >> 4));
    });
}

// DECFSZ and INCFSZ: the result is stored, then a zero result skips.
template <bool Checked, int Step>
inline void stepAndSkip(Machine& m, uint16_t word) {
    Cpu& cpu = m.cpu;
    uint8_t t;
    if (!Checked && plainRegister(fileAddress(cpu, insn::file(word)), t)) {
        uint8_t result = static_cast<uint8_t>(cpu.regs[t] + Step);
        if (insn::toFile(word))
            cpu.regs[t] = result;
        else
            cpu.w = result;
        if (result == 0) skip(cpu);
        return;
    }
    uint8_t f = readFile<Checked>(m, insn::file(word));
    if (accessStopped<Checked>(m)) return;
    uint8_t result = static_cast<uint8_t>(f + Step);
    if (insn::toFile(word)) {
        writeFile<Checked>(m, insn::file(word), result);
        if (accessStopped<Checked>(m)) return;
    } else {
        cpu.w = result;
    }
    if (result == 0) skip(cpu);
}
// 00 1011 dfff ffff: DECFSZ f,d
template <bool Checked>
inline void decfsz(Machine& m, uint16_t word) { stepAndSkip<Checked, -1>(m, word); }
// 00 1111 dfff ffff: INCFSZ f,d
template <bool Checked>
inline void incfsz(Machine& m, uint16_t word) { stepAndSkip<Checked, 1>(m, word); }

// 01 00bb bfff ffff: BCF f,b (reads the register, with the read's side effects, and writes it back)
template <bool Checked>
inline void bcf(Machine& m, uint16_t word) {
    uint8_t t;
    if (!Checked && plainRegister(fileAddress(m.cpu, insn::file(word)), t)) {
        m.cpu.regs[t] &= static_cast<uint8_t>(~bitTable[insn::bit(word)]);
        return;
    }
    uint8_t f = readFile<Checked>(m, insn::file(word));
    if (accessStopped<Checked>(m)) return;
    writeFile<Checked>(m, insn::file(word), static_cast<uint8_t>(f & ~bitTable[insn::bit(word)]));
}
// 01 01bb bfff ffff: BSF f,b
template <bool Checked>
inline void bsf(Machine& m, uint16_t word) {
    uint8_t t;
    if (!Checked && plainRegister(fileAddress(m.cpu, insn::file(word)), t)) {
        m.cpu.regs[t] |= static_cast<uint8_t>(bitTable[insn::bit(word)]);
        return;
    }
    uint8_t f = readFile<Checked>(m, insn::file(word));
    if (accessStopped<Checked>(m)) return;
    writeFile<Checked>(m, insn::file(word), static_cast<uint8_t>(f | bitTable[insn::bit(word)]));
}
// 01 10bb bfff ffff: BTFSC f,b
template <bool Checked>
inline void btfsc(Machine& m, uint16_t word) {
    uint8_t f = readFile<Checked>(m, insn::file(word));
    if (accessStopped<Checked>(m)) return;
    if (!(f & bitTable[insn::bit(word)])) skip(m.cpu);
}
// 01 11bb bfff ffff: BTFSS f,b
template <bool Checked>
inline void btfss(Machine& m, uint16_t word) {
    uint8_t f = readFile<Checked>(m, insn::file(word));
    if (accessStopped<Checked>(m)) return;
    if (f & bitTable[insn::bit(word)]) skip(m.cpu);
}

// Eleven bits from the word, bits 12-11 from PCLATH bits 4-3.
inline uint16_t jumpTarget(const Cpu& cpu, uint16_t word) {
    return static_cast<uint16_t>(insn::address11(word) | ((cpu.regs[reg::PCLATH] & 0x18) << 8));
}
// 10 0kkk kkkk kkkk: CALL k
inline void call(Machine& m, uint16_t word) {
    pushReturn(m);
    if (m.run.stopFlag) return;
    m.cpu.pc = jumpTarget(m.cpu, word);
    ++m.cpu.insnCycles;
}
// 10 1kkk kkkk kkkk: GOTO k
inline void jump(Machine& m, uint16_t word) {
    m.cpu.pc = jumpTarget(m.cpu, word);
    ++m.cpu.insnCycles;
}

// 11 00xx kkkk kkkk: MOVLW k
inline void movlw(Machine& m, uint16_t word) { m.cpu.w = insn::literal8(word); }
// 11 01xx kkkk kkkk: RETLW k
inline void retlw(Machine& m, uint16_t word) {
    popReturn(m);
    if (m.run.stopFlag) return;
    m.cpu.w = insn::literal8(word);
}

// The literal operations on W: W = op(k, W), and the affected flags.
template <uint8_t Affected, typename Op>
inline void literalOperation(Machine& m, uint16_t word, Op op) {
    Cpu& cpu = m.cpu;
    uint8_t before = cpu.regs[reg::STATUS];
    uint8_t flags = 0;
    cpu.w = op(insn::literal8(word), cpu.w, flags);
    setFlags(cpu, before, Affected, flags);
}
// 11 1000 kkkk kkkk: IORLW k
inline void iorlw(Machine& m, uint16_t word) {
    literalOperation<ZFlag>(m, word, [](uint8_t k, uint8_t w, uint8_t& fl) {
        uint8_t r = k | w;
        fl = zeroFlag(r);
        return r;
    });
}
// 11 1001 kkkk kkkk: ANDLW k
inline void andlw(Machine& m, uint16_t word) {
    literalOperation<ZFlag>(m, word, [](uint8_t k, uint8_t w, uint8_t& fl) {
        uint8_t r = k & w;
        fl = zeroFlag(r);
        return r;
    });
}
// 11 1010 kkkk kkkk: XORLW k
inline void xorlw(Machine& m, uint16_t word) {
    literalOperation<ZFlag>(m, word, [](uint8_t k, uint8_t w, uint8_t& fl) {
        uint8_t r = k ^ w;
        fl = zeroFlag(r);
        return r;
    });
}
// 11 110x kkkk kkkk: SUBLW k (k - W)
inline void sublw(Machine& m, uint16_t word) {
    literalOperation<AllFlags>(m, word, [](uint8_t k, uint8_t w, uint8_t& fl) {
        fl = subtractFlags(k, w);
        return static_cast<uint8_t>(k - w);
    });
}
// 11 111x kkkk kkkk: ADDLW k
inline void addlw(Machine& m, uint16_t word) {
    literalOperation<AllFlags>(m, word, [](uint8_t k, uint8_t w, uint8_t& fl) {
        fl = addFlags(k, w);
        return static_cast<uint8_t>(k + w);
    });
}

}  // namespace kestrel::execute
