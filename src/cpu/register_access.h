// The register access path as inline fast paths for the executor; registers.cpp holds the
// per-register behaviours.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/cycle_steps.h"
#include "cpu/machine.h"

namespace kestrel {

// How a register address is read and written: plainly through the image byte at its canonical
// address, or by the register's behaviour. INDF (through FSR), TMR0 reads (the quiet window's
// cycles are settled first), PCL reads (the image is not kept while a run is in progress), the
// ports and the control registers take the behaviour.
namespace access {
constexpr uint8_t ReadImage = 0x01, WriteImage = 0x02;

constexpr std::array<uint8_t, 256> canonicalKinds = [] {
    std::array<uint8_t, 256> k{};
    auto both = [&](int a) { k[a] = ReadImage | WriteImage; };
    for (int a = 0x0C; a <= 0x4F; ++a) both(a);  // general purpose registers
    both(reg::FSR);
    for (uint8_t a : {reg::STATUS, reg::EEDATA, reg::EEADR, reg::PCLATH, reg::INTCON, reg::OPTION,
                      reg::TRISA, reg::TRISB, reg::EECON1})
        k[a] = ReadImage;
    return k;
}();

// By register address (bank bit included): the canonical address in bits 7-0 and the kind in bits
// 9-8, so that one table load serves an access; INDF's two addresses always take the behaviour.
constexpr uint16_t ReadPlain = ReadImage << 8, WritePlain = WriteImage << 8;
constexpr std::array<uint16_t, 256> byAddress = [] {
    std::array<uint16_t, 256> k{};
    for (int a = 0; a < 256; ++a) {
        uint8_t t = registerMap[a];
        k[a] = static_cast<uint16_t>((t == reg::INDF ? 0 : canonicalKinds[t] << 8) | t);
    }
    return k;
}();
}  // namespace access

uint8_t readSpecial(Machine& m, uint8_t target);
void writeSpecial(Machine& m, uint8_t target, uint8_t value);

// A stimulus's wave on a port (pin_wave.h) brought up to this cycle, for an access through INDF that
// sees the port's input bits (the program makes no other while the wave runs): a read, and a write
// of port B, which takes them as its change reference.
[[gnu::always_inline]] inline void settlePinWave(Machine& m) {
    if (m.pinWave.next != PinWave::never) settleQuietCycles(m);
}

// Port reads and writes make the RB change reference equal to the inputs, so they never start
// per-cycle work. With readUsesTris output pins read their latch and input pins their input bit;
// without it every bit is the input bit. The latch image takes the value read, unless the chip
// model is on: on the chip a read leaves the latch alone (the read-modify-write instructions write
// what they read back), and PORTA bits 7-5 (no pins, MCLR among them) read 0.
[[gnu::always_inline]] inline uint8_t portRead(Machine& m, uint8_t port) {
    Cpu& cpu = m.cpu;
    if (m.pinWave.pins[port] != 0) [[unlikely]]
        settlePinWave(m);
    uint8_t inputs = cpu.pinInputs[port];
    if (port == 1) cpu.rbChangeRef = inputs;  // ends an RB change mismatch
    uint8_t& latch = cpu.regs[reg::PORTA + port];
    uint8_t tris = cpu.regs[reg::TRISA + port];
    uint8_t value = cpu.readUsesTris ? static_cast<uint8_t>((latch & ~tris) | (inputs & tris)) : inputs;
    if (port == 0 && cpu.chipModel) value &= 0x1F;
    if (!cpu.chipModel) latch = value;
    return value;
}

// The pin log's entry of a port write (portWriteUnseen) at cycle, before the latch takes it; false,
// with nothing noted, when the log is full.
[[gnu::noinline]] inline bool logPortWrite(Cpu& cpu, uint32_t port, uint32_t latch, uint64_t cycle) {
    if (cpu.pinLogCount == cpu.pinLogSize) return false;
    PinLogEntry& e = cpu.pinLog[cpu.pinLogCount++];
    e.cycle = cycle;
    e.latch[port] = static_cast<uint8_t>(latch);
    e.latch[port ^ 1] = cpu.regs[reg::PORTA + (port ^ 1)];
    e.inputs = cpu.pinInputs;
    cpu.portWatch[port].seenLatch = static_cast<uint8_t>(latch);
    return true;
}

// A port write of the program that changes no pin a watcher follows (an output's latch, an input's
// input bit) from what the watchers last saw (Cpu.portWatch) is done here: the latch, for port B
// the change reference, and with the chip model on the input bits of the outputs that follow their
// latches. False, with nothing changed, when the watchers' stages (or the chip model's whole
// settling) must run. latch: port A's five bits. A write that changes pins only the recording
// watchers follow is noted in the pin log with cycle(), the run's cycles before the instruction;
// false as well when the log is full (the stages then take it).
template <typename Cycle>
[[gnu::always_inline]] inline bool portWriteUnseen(Machine& m, uint32_t port, uint32_t latch, Cycle cycle) {
    Cpu& cpu = m.cpu;
    PortWatch& w = cpu.portWatch[port];
    const uint32_t inputs = cpu.pinInputs[port];
    if (w.pins != 0) {
        // An output's latch, an input's input bit: what the watchers see of a pin.
        const uint32_t latchMoved = w.seenLatch ^ latch, inputsMoved = w.seenInputs ^ inputs;
        const uint32_t moved = latchMoved ^ ((latchMoved ^ inputsMoved) & cpu.regs[reg::TRISA + port]);
        const uint32_t shown = moved | w.stale;
        if ((shown & w.stagePins) != 0) return false;
        if ((shown & w.logPins) != 0 && !logPortWrite(cpu, port, latch, cycle())) return false;
    }
    cpu.regs[reg::PORTA + port] = static_cast<uint8_t>(latch);
    if (port == 1) cpu.rbChangeRef = static_cast<uint8_t>(inputs);
    if (w.follow != 0) cpu.pinInputs[port] = static_cast<uint8_t>(inputs ^ ((inputs ^ latch) & w.follow));
    return true;
}

// A port write whose one watcher published its answer to the edge the write makes (Cpu.edgeAnswer):
// the latch, the change reference, the input bits and the record of the pins driven from outside as
// the stages would leave them, and what the watchers saw; now is the cycle count before the
// instruction. False, with nothing changed, when the edge is not the one answered, a rise comes at or
// after riseBefore, a held pin is not at its level, or the drive starts an RB change.
bool takeAnsweredEdge(Machine& m, uint32_t latch, uint64_t now);
[[gnu::always_inline]] inline bool edgeAnswered(Machine& m, uint32_t port, uint32_t latch, uint64_t now) {
    return m.cpu.edgeAnswer.published && m.cpu.edgeAnswer.port == port && takeAnsweredEdge(m, latch, now);
}

// A TRIS write of the program that changes the direction of no pin a watcher follows, with the
// chip model off and no bus line on the port, and that starts no RB change the quiet window would
// have to see (a port B input newly differing from the change reference while RBIF is clear), is
// done here: the register alone, which is all the pin processing would change. False, with
// nothing changed, when trisWrite must run. value: port A's five bits.
[[gnu::always_inline]] inline bool trisWriteUnseen(Machine& m, uint32_t port, uint32_t value) {
    Cpu& cpu = m.cpu;
    uint8_t& tris = cpu.regs[reg::TRISA + port];
    if (((tris ^ value) & cpu.portWatch[port].directions) != 0) return false;
    if (port == 1 && !(cpu.regs[reg::INTCON] & intcon::RBIF) &&
        ((cpu.rbChangeRef ^ cpu.pinInputs[1]) & value & 0xF0) != 0)
        return false;
    tris = static_cast<uint8_t>(value);
    return true;
}

[[gnu::always_inline]] inline void portWrite(Machine& m, uint8_t port, uint8_t value) {
    Cpu& cpu = m.cpu;
    const uint8_t latch = port == 0 ? value & 0x1F : value;
    if (port == 1 && m.pinWave.pins[1] != 0) [[unlikely]]
        settlePinWave(m);
    if (portWriteUnseen(m, port, latch, [&m] { return m.run.runCycles; })) return;
    cpu.regs[reg::PORTA + port] = latch;
    if (port == 1) cpu.rbChangeRef = cpu.pinInputs[1];
    processPinChanges(m, PinChangeCause::ProgramPortWrite);
}

[[gnu::always_inline]] inline uint8_t accessTargetInline(const Cpu& cpu, uint8_t address) {
    uint8_t t = registerMap[address];
    return t == reg::INDF ? registerMap[cpu.regs[reg::FSR]] : t;
}

[[gnu::always_inline]] inline uint8_t readTargetInline(Machine& m, uint8_t t) {
    if (access::canonicalKinds[t] & access::ReadImage) return m.cpu.regs[t];
    if (t == reg::PORTA || t == reg::PORTB) return portRead(m, t - reg::PORTA);
    return readSpecial(m, t);
}

[[gnu::always_inline]] inline void writeTargetInline(Machine& m, uint8_t t, uint8_t value) {
    if (access::canonicalKinds[t] & access::WriteImage)
        m.cpu.regs[t] = value;
    else if (t == reg::PORTA || t == reg::PORTB)
        portWrite(m, t - reg::PORTA, value);
    else
        writeSpecial(m, t, value);
}

// The access path without breakpoint checks.
[[gnu::always_inline]] inline uint8_t readUnchecked(Machine& m, uint8_t address) {
    uint16_t a = access::byAddress[address];
    if (a & access::ReadPlain) return m.cpu.regs[a & 0xFF];
    return readTargetInline(m, accessTargetInline(m.cpu, address));
}

[[gnu::always_inline]] inline void writeUnchecked(Machine& m, uint8_t address, uint8_t value) {
    uint16_t a = access::byAddress[address];
    if (a & access::WritePlain)
        m.cpu.regs[a & 0xFF] = value;
    else
        writeTargetInline(m, accessTargetInline(m.cpu, address), value);
}

// For the read-modify-write instructions without breakpoints: true with the canonical address in
// target when reads and writes of address both reach the image byte plainly (the general purpose
// registers and FSR).
[[gnu::always_inline]] inline bool plainRegister(uint8_t address, uint8_t& target) {
    uint16_t a = access::byAddress[address];
    target = static_cast<uint8_t>(a);
    constexpr uint16_t both = access::ReadPlain | access::WritePlain;
    return (a & both) == both;
}

// f plus 0x80 when RP0 is set (RP1 and IRP play no part on this chip), for the run engine.
[[gnu::always_inline]] inline uint8_t fileAddress(const Cpu& cpu, uint8_t f) {
    return static_cast<uint8_t>(f | cpu.bankOffset);
}

// Register watch, built when a run starts: true when an access with these bits (1 read, 2 write)
// to register address a could meet a register breakpoint in force, in any of its forms (the
// direct address, INDF, the target register), so that an access no breakpoint watches skips the
// scans of the list.
[[gnu::always_inline]] inline bool registerWatched(const Machine& m, uint8_t a, uint8_t bits) {
    const std::array<uint8_t, 256>& watch = m.engine.regWatch;
    uint8_t w = watch[a] | watch[accessTargetInline(m.cpu, a)];
    if (registerMap[a] == reg::INDF) w |= watch[reg::INDF];
    return (w & bits) != 0;
}

// Checked: register breakpoints are in force, so every access the watch map names runs the
// breakpoint checks. The run engine picks one form for a whole run; without breakpoints no access
// can set stopFlag.
template <bool Checked>
[[gnu::always_inline]] inline uint8_t readAddress(Machine& m, uint8_t address) {
    if (Checked && registerWatched(m, address, 1)) return m.hooks.checkRegisterRead(m, address);
    return readUnchecked(m, address);
}

template <bool Checked>
[[gnu::always_inline]] inline void writeAddress(Machine& m, uint8_t address, uint8_t value) {
    if (Checked && registerWatched(m, address, 2))
        m.hooks.checkRegisterWrite(m, address, value);
    else
        writeUnchecked(m, address, value);
}

template <bool Checked>
[[gnu::always_inline]] inline uint8_t readFile(Machine& m, uint8_t f) {
    return readAddress<Checked>(m, fileAddress(m.cpu, f));
}

template <bool Checked>
[[gnu::always_inline]] inline void writeFile(Machine& m, uint8_t f, uint8_t value) {
    if (Checked && m.run.stopFlag) return;
    writeAddress<Checked>(m, fileAddress(m.cpu, f), value);
}

// True when a register breakpoint has stopped the access; never without breakpoints in force.
template <bool Checked>
[[gnu::always_inline]] inline bool accessStopped(const Machine& m) {
    return Checked && m.run.stopFlag;
}

}  // namespace kestrel
