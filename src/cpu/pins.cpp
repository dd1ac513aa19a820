// Pin levels and pin events, and the port and TRIS register behaviours.
#include "cpu/cycle_steps.h"
#include "cpu/machine.h"

namespace kestrel {

namespace {

constexpr uint16_t lowThreshold = 0x3333, highThreshold = 0xCCCC;

// The action on the level, then the input bit by hysteresis.
void pinCommon(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    Cpu& cpu = m.cpu;
    uint16_t& level = cpu.pinLevel[port][pin];
    level = pinActionLevel(level, action);
    uint8_t mask = static_cast<uint8_t>(bitTable[pin]);
    if ((cpu.pinInputs[port] & mask) && level < lowThreshold)
        cpu.pinInputs[port] &= static_cast<uint8_t>(~mask);
    else if (!(cpu.pinInputs[port] & mask) && level > highThreshold)
        cpu.pinInputs[port] |= mask;
}

void pinPlain(Machine& m, uint8_t port, uint8_t pin, PinAction action) { pinCommon(m, port, pin, action); }

void pinRa4(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    pinCommon(m, port, pin, action);
    ra4Clock(m);
}

// A low MCLR pin resets the processor at the end of the current cycle.
void pinMclr(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    pinCommon(m, port, pin, action);
    if (!(m.cpu.pinInputs[0] & 0x80)) m.cpu.resetRequest = true;
}

// RB0/INT: INTF on the edge INTEDG chooses, whatever TRISB says.
void pinRb0(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    Cpu& cpu = m.cpu;
    pinCommon(m, port, pin, action);
    bool before = cpu.rb0Previous & 1, now = cpu.pinInputs[1] & 1;
    bool rising = cpu.regs[reg::OPTION] & option::INTEDG;
    if (rising ? (!before && now) : (before && !now)) cpu.regs[reg::INTCON] |= intcon::INTF;
    cpu.rb0Previous = cpu.pinInputs[1];
}

// Port A bits 5 and 6 do not exist.
void pinMissing(Machine&, uint8_t, uint8_t, PinAction) {}

using PinHandler = void (*)(Machine&, uint8_t, uint8_t, PinAction);

// Indexed by port * 8 + pin.
constexpr PinHandler pinHandlers[16] = {
    pinPlain, pinPlain, pinPlain, pinPlain, pinRa4, pinMissing, pinMissing, pinMclr,
    pinRb0,   pinPlain, pinPlain, pinPlain, pinPlain, pinPlain, pinPlain, pinPlain,
};

}  // namespace

uint16_t pinActionLevel(uint16_t level, PinAction action) {
    switch (action) {
    case PinAction::SetLow: return 0;
    case PinAction::SetHigh: return 0xFFFF;
    case PinAction::Toggle: return static_cast<uint16_t>(~level);
    case PinAction::Raise: return level < 0xFF00 ? static_cast<uint16_t>(level + 0x100) : 0xFFFF;
    case PinAction::Lower: return level > 0x0100 ? static_cast<uint16_t>(level - 0x100) : 0;
    default: return level;
    }
}

void pinEvent(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    endQuietWindow(m);
    pinHandlers[(port & 1) * 8 + (pin & 7)](m, port & 1, pin & 7, action);
}

void trisWrite(Machine& m, uint8_t port, uint8_t value, PinChangeCause cause) {
    endQuietWindow(m);
    m.cpu.regs[reg::TRISA + port] = port == 0 ? value & 0x1F : value;
    processPinChanges(m, cause);
}

}  // namespace kestrel
