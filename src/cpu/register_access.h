// The register access path as inline fast paths for the executor; registers.cpp holds the
// per-register behaviours and the checked path taken while register breakpoints are in force.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"
#include "runctl/register_checks.h"
#include "shell/simulator.h"

namespace kestrel {

// How a canonical register is read and written: plainly through its image, or by its behaviour.
namespace access {
constexpr uint8_t ReadImage = 0x01, WriteImage = 0x02;

constexpr std::array<uint8_t, 256> kinds = [] {
    std::array<uint8_t, 256> k{};
    auto both = [&](int a) { k[a] = ReadImage | WriteImage; };
    for (int a = 0x0C; a <= 0x4F; ++a) both(a);  // general purpose registers
    both(reg::FSR);
    both(reg::INTCON);
    for (uint8_t a : {reg::TMR0, reg::PCL, reg::STATUS, reg::EEDATA, reg::EEADR, reg::PCLATH, reg::OPTION,
                      reg::TRISA, reg::TRISB, reg::EECON1})
        k[a] = ReadImage;
    return k;
}();
}  // namespace access

uint8_t readSpecial(Simulator& sim, uint8_t target);
void writeSpecial(Simulator& sim, uint8_t target, uint8_t value);

inline uint8_t accessTargetInline(const Cpu& cpu, uint8_t address) {
    uint8_t t = registerMap[address];
    return t == reg::INDF ? registerMap[cpu.regs[reg::FSR]] : t;
}

inline uint8_t readTargetInline(Simulator& sim, uint8_t t) {
    if (access::kinds[t] & access::ReadImage) return sim.cpu.regs[t];
    return readSpecial(sim, t);
}

inline void writeTargetInline(Simulator& sim, uint8_t t, uint8_t value) {
    if (access::kinds[t] & access::WriteImage)
        sim.cpu.regs[t] = value;
    else
        writeSpecial(sim, t, value);
}

inline uint8_t readRegisterInline(Simulator& sim, uint8_t address) {
    if (sim.run.regBreaksInForce != 0) return checkRegisterRead(sim, address);
    return readTargetInline(sim, accessTargetInline(sim.cpu, address));
}

inline void writeRegisterInline(Simulator& sim, uint8_t address, uint8_t value) {
    if (sim.run.regBreaksInForce != 0) return checkRegisterWrite(sim, address, value);
    writeTargetInline(sim, accessTargetInline(sim.cpu, address), value);
}

// f plus 0x80 when RP0 is set; RP1 and IRP play no part on this chip.
inline uint8_t fileAddress(const Cpu& cpu, uint8_t f) {
    return static_cast<uint8_t>(f | ((cpu.regs[reg::STATUS] & status::RP0) << 2));
}

inline uint8_t readFileRegisterInline(Simulator& sim, uint8_t f) {
    return readRegisterInline(sim, fileAddress(sim.cpu, f));
}

inline void writeFileRegisterInline(Simulator& sim, uint8_t f, uint8_t value) {
    if (sim.run.stopFlag) return;
    writeRegisterInline(sim, fileAddress(sim.cpu, f), value);
}

}  // namespace kestrel
