// The pins as the devices outside the chip see and drive them. A device asks here for a pin's
// level as it appears on the wire and whether the chip drives it, and changes what the chip's
// input buffers see only through these functions (and setPinDrivenExternally, setBusPull and
// pinEvent in cpu.h), which end the quiet window themselves where the per-cycle steps must see
// the change.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "cpu/cpu.h"
#include "cpu/cycle_steps.h"
#include "cpu/machine.h"

namespace kestrel {

inline uint8_t pinMask(const PinRef& pin) { return static_cast<uint8_t>(bitTable[pin.bit & 7]); }

// The pins, a bit a pin per port, as Machine::watchPins takes them.
inline std::array<uint8_t, 2> pinsOf(std::initializer_list<PinRef> pins) {
    std::array<uint8_t, 2> bits{};
    for (const PinRef& pin : pins) bits[pin.port & 1] |= pinMask(pin);
    return bits;
}

// The pins of port that are inputs, a bit a pin (the TRIS register). Port A bit 7, MCLR, has no
// TRIS bit: it reads as 0 here, and a device that traces MCLR takes its input bit.
inline uint8_t portInputPins(const Cpu& cpu, uint8_t port) { return cpu.regs[reg::TRISA + port]; }
// Whether the chip drives the pin: its TRIS bit is clear.
inline bool chipDrivesPin(const Cpu& cpu, const PinRef& pin) { return !(portInputPins(cpu, pin.port) & pinMask(pin)); }
// The bits the chip's input buffers see on port, a bit a pin.
inline uint8_t portInputBits(const Cpu& cpu, uint8_t port) { return cpu.pinInputs[port]; }
// The latch of port: what the chip drives on its outputs.
inline uint8_t portLatch(const Cpu& cpu, uint8_t port) { return cpu.regs[reg::PORTA + port]; }
// The port as the outside sees it: an output's latch bit, an input's input bit.
inline uint8_t portSeenOutside(const Cpu& cpu, uint8_t port) {
    const uint8_t inputs = portInputPins(cpu, port);
    return static_cast<uint8_t>((portLatch(cpu, port) & ~inputs) | (portInputBits(cpu, port) & inputs));
}
// One pin of it.
inline bool pinSeenHigh(const Cpu& cpu, const PinRef& pin) { return portSeenOutside(cpu, pin.port) & pinMask(pin); }
// Whether the level something outside holds the pin at reads high (above 0xCCCC).
inline bool outsideLevelHigh(const Cpu& cpu, const PinRef& pin) {
    return cpu.pinLevel[pin.port & 1][pin.bit & 7] > 0xCCCC;
}

// A device that drives pins sets the input bits of mask on port to those of bits: the chip's
// input buffers see them from the next cycle on. No edge is taken here; a device that must count
// one uses pinEvent. Of the per-cycle steps only the RB change test reads the input bits, so the
// quiet window ends only where one starts (an RB7-RB4 input then differs from the change
// reference while RBIF is clear).
inline void setInputBits(Machine& m, uint8_t port, uint8_t mask, uint8_t bits) {
    Cpu& cpu = m.cpu;
    uint8_t& inputs = cpu.pinInputs[port & 1];
    const uint8_t now = static_cast<uint8_t>((inputs & ~mask) | (bits & mask));
    cpu.edgeAnswer.published = 0;  // a level from outside may have changed
    if (now == inputs) return;
    if ((port & 1) == 1 && !(cpu.regs[reg::INTCON] & intcon::RBIF) &&
        ((cpu.rbChangeRef ^ now) & cpu.regs[reg::TRISB] & 0xF0) != 0)
        settleAndEndQuietWindow(m);
    inputs = now;
}

}  // namespace kestrel
