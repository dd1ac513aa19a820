// A small x86-64 instruction encoder for the block translator: the forms it needs, appended to a
// byte vector. Memory operands are [base + disp32] or [base + index * scale + disp32].
#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::x86 {

enum Reg : uint8_t { rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15 };
enum Cond : uint8_t { B = 2, AE = 3, E = 4, NE = 5, BE = 6, A = 7, L = 0xC, GE = 0xD };
// The /digit of the group-1 arithmetic operations.
enum Arith : uint8_t { Add = 0, Or = 1, And = 4, Sub = 5, Xor = 6, Cmp = 7 };

struct Mem {
    Reg base;
    int32_t disp = 0;
    int index = -1;  // a Reg, or -1 for none
    uint8_t scale = 0;  // log2 of the index's factor
};

class Emitter {
public:
    explicit Emitter(std::vector<uint8_t>& out) : out(out) {}

    size_t position() const { return out.size(); }

    // mov r32, imm32 (zero-extends into the 64-bit register)
    void movImm(Reg r, uint32_t imm) {
        rex(false, 0, 0, r, false);
        byte(static_cast<uint8_t>(0xB8 + (r & 7)));
        dword(imm);
    }
    // mov dst, src (32 or 64 bits)
    void mov(Reg dst, Reg src, bool wide = false) { regReg({0x89}, wide, src, dst); }
    // mov r, [m] (32 or 64 bits)
    void load(Reg r, Mem m, bool wide = false) { regMem({0x8B}, wide, r, m); }
    // mov [m], r (8, 16, 32 or 64 bits)
    void store(Mem m, Reg r, int bits) {
        if (bits == 16) byte(0x66);
        regMem({static_cast<uint8_t>(bits == 8 ? 0x88 : 0x89)}, bits == 64, r, m, bits == 8);
    }
    // movzx r32, byte or word [m]
    void loadByte(Reg r, Mem m) { regMem({0x0F, 0xB6}, false, r, m); }
    void loadWord(Reg r, Mem m) { regMem({0x0F, 0xB7}, false, r, m); }
    // movzx r32, r8 / movzx r32, r16
    void zeroExtendByte(Reg dst, Reg src) { regReg({0x0F, 0xB6}, false, dst, src, true); }
    void zeroExtendWord(Reg dst, Reg src) { regReg({0x0F, 0xB7}, false, dst, src); }
    // mov byte [m], imm8 / mov word [m], imm16
    void storeByteImm(Mem m, uint8_t imm) {
        regMem({0xC6}, false, static_cast<Reg>(0), m);
        byte(imm);
    }
    void storeWordImm(Mem m, uint16_t imm) {
        byte(0x66);
        regMem({0xC7}, false, static_cast<Reg>(0), m);
        byte(static_cast<uint8_t>(imm));
        byte(static_cast<uint8_t>(imm >> 8));
    }
    // op r, imm32 (32 or 64 bits)
    void arithImm(Arith op, Reg r, int32_t imm, bool wide = false) {
        regReg({0x81}, wide, static_cast<Reg>(op), r);
        dword(static_cast<uint32_t>(imm));
    }
    // op dst, src (32 or 64 bits)
    void arith(Arith op, Reg dst, Reg src, bool wide = false) {
        regReg({static_cast<uint8_t>(op * 8 + 1)}, wide, src, dst);
    }
    // op byte [m], imm8
    void arithByteImm(Arith op, Mem m, uint8_t imm) {
        regMem({0x80}, false, static_cast<Reg>(op), m);
        byte(imm);
    }
    void test(Reg a, Reg b, bool wide = false) { regReg({0x85}, wide, b, a); }
    // mov r64, imm64
    void movImm64(Reg r, uint64_t imm) {
        rex(true, 0, 0, r, false);
        byte(static_cast<uint8_t>(0xB8 + (r & 7)));
        for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(imm >> (8 * i)));
    }
    // imul dst, src, imm32 (64 bits)
    void mulImm(Reg dst, Reg src, int32_t imm) {
        regReg({0x69}, true, dst, src);
        dword(static_cast<uint32_t>(imm));
    }
    // div r64: rdx:rax by r, the quotient in rax and the remainder in rdx
    void divide(Reg r) { regReg({0xF7}, true, static_cast<Reg>(6), r); }
    void dec(Reg r, bool wide = false) { regReg({0xFF}, wide, static_cast<Reg>(1), r); }
    // op r8, imm8 / op r8, r8 (the low bytes of any registers; the rest of each is kept)
    void arithByteRegImm(Arith op, Reg r, uint8_t imm) {
        regReg({0x80}, false, static_cast<Reg>(op), r, true);
        byte(imm);
    }
    void arithByte(Arith op, Reg dst, Reg src) { regReg({static_cast<uint8_t>(op * 8)}, false, src, dst, true); }
    // op r8, byte [m]
    // op r, [m] (32 or 64 bits)
    void arithMem(Arith op, Reg r, Mem m, bool wide = false) { regMem({static_cast<uint8_t>(op * 8 + 3)}, wide, r, m); }
    void incDword(Mem m) { regMem({0xFF}, false, static_cast<Reg>(0), m); }
    void arithByteMem(Arith op, Reg r, Mem m) { regMem({static_cast<uint8_t>(op * 8 + 2)}, false, r, m, true); }
    void testByte(Reg a, Reg b) { regReg({0x84}, false, b, a, true); }
    // test r8, imm8 (the low byte of any register)
    void testByteRegImm(Reg r, uint8_t imm) {
        regReg({0xF6}, false, static_cast<Reg>(0), r, true);
        byte(imm);
    }
    void testByteImm(Mem m, uint8_t imm) {
        regMem({0xF6}, false, static_cast<Reg>(0), m);
        byte(imm);
    }
    void inc(Reg r) { regReg({0xFF}, false, static_cast<Reg>(0), r); }
    // inc qword [m] / add qword [m], r
    void incQword(Mem m) { regMem({0xFF}, true, static_cast<Reg>(0), m); }
    void addToQword(Mem m, Reg r) { regMem({0x01}, true, r, m); }
    // inc / dec byte [m]: ZF tells whether the byte became 0
    void incByte(Mem m) { regMem({0xFE}, false, static_cast<Reg>(0), m); }
    void decByte(Mem m) { regMem({0xFE}, false, static_cast<Reg>(1), m); }
    void shlImm(Reg r, uint8_t n) { shift(4, r, n); }
    void shrImm(Reg r, uint8_t n) { shift(5, r, n); }
    // setcc r8 (the whole register should be zeroed before, outside the flags' way)
    void set(Cond c, Reg r) { regReg({0x0F, static_cast<uint8_t>(0x90 + c)}, false, static_cast<Reg>(0), r, true); }
    void push(Reg r) {
        rex(false, 0, 0, r, false);
        byte(static_cast<uint8_t>(0x50 + (r & 7)));
    }
    void pop(Reg r) {
        rex(false, 0, 0, r, false);
        byte(static_cast<uint8_t>(0x58 + (r & 7)));
    }
    void ret() { byte(0xC3); }
    void jumpTo(Reg r) { regReg({0xFF}, false, static_cast<Reg>(4), r); }

    // Jumps with a 32-bit displacement; the returned position is patched by bind.
    size_t jump() {
        byte(0xE9);
        dword(0);
        return out.size();
    }
    size_t jumpIf(Cond c) {
        byte(0x0F);
        byte(static_cast<uint8_t>(0x80 + c));
        dword(0);
        return out.size();
    }
    // Points the jump that ends at site to target (both positions in the vector).
    void bind(size_t site, size_t target) {
        uint32_t rel = static_cast<uint32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(site));
        for (int i = 0; i < 4; ++i) out[site - 4 + i] = static_cast<uint8_t>(rel >> (8 * i));
    }

private:
    std::vector<uint8_t>& out;

    void byte(uint8_t b) { out.push_back(b); }
    void dword(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    // A REX prefix when one is needed: 64-bit operands, registers r8-r15, or (lowByte) one of
    // the byte registers spl, bpl, sil and dil.
    void rex(bool wide, int reg, int index, int base, bool lowByte) {
        uint8_t r = static_cast<uint8_t>(0x40 | (wide ? 8 : 0) | ((reg >> 3) & 1) << 2 | ((index >> 3) & 1) << 1 |
                                         ((base >> 3) & 1));
        if (r != 0x40 || lowByte) byte(r);
    }
    static bool lowByteRegister(int r) { return r >= 4 && r < 8; }
    void opcode(std::initializer_list<uint8_t> op) {
        for (uint8_t b : op) byte(b);
    }
    void regReg(std::initializer_list<uint8_t> op, bool wide, Reg reg, Reg rm, bool byteRegs = false) {
        rex(wide, reg, 0, rm, byteRegs && (lowByteRegister(reg) || lowByteRegister(rm)));
        opcode(op);
        byte(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
    }
    void regMem(std::initializer_list<uint8_t> op, bool wide, Reg reg, Mem m, bool byteReg = false) {
        int index = m.index < 0 ? 0 : m.index;
        rex(wide, reg, index, m.base, byteReg && lowByteRegister(reg));
        opcode(op);
        if (m.index < 0 && (m.base & 7) != rsp) {
            byte(static_cast<uint8_t>(0x80 | (reg & 7) << 3 | (m.base & 7)));
        } else {
            byte(static_cast<uint8_t>(0x80 | (reg & 7) << 3 | 4));
            int idx = m.index < 0 ? rsp : m.index;
            byte(static_cast<uint8_t>(m.scale << 6 | (idx & 7) << 3 | (m.base & 7)));
        }
        dword(static_cast<uint32_t>(m.disp));
    }
    void shift(uint8_t ext, Reg r, uint8_t n) {
        regReg({0xC1}, false, static_cast<Reg>(ext), r);
        byte(n);
    }
};

}  // namespace kestrel::x86
