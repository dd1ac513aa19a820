// The simulated PIC16F84A: the one record of processor state.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

struct Simulator;

// Register addresses (canonical where the register is mirrored).
namespace reg {
constexpr uint8_t INDF = 0x00, TMR0 = 0x01, PCL = 0x02, STATUS = 0x03, FSR = 0x04, PORTA = 0x05,
                  PORTB = 0x06, EEDATA = 0x08, EEADR = 0x09, PCLATH = 0x0A, INTCON = 0x0B,
                  OPTION = 0x81, TRISA = 0x85, TRISB = 0x86, EECON1 = 0x88, EECON2 = 0x89;
}

// STATUS bits.
namespace status {
constexpr uint8_t C = 0x01, DC = 0x02, Z = 0x04, PD = 0x08, TO = 0x10, RP0 = 0x20, RP1 = 0x40, IRP = 0x80;
}

constexpr int programWords = 1024;
constexpr int eepromBytes = 64;
constexpr int stackSlots = 8;

struct Cpu {
    std::array<uint8_t, 256> regs{};  // register file image by canonical address
    uint8_t w = 0;
    uint16_t pc = 0;  // 13 bits used; during execution already past the executing instruction
    std::array<uint16_t, programWords> program{};
    std::array<uint8_t, eepromBytes> eeprom{};
    uint16_t configWord = 0x3FFF;  // of its bits the model uses only bit 2 (WDTE)
    std::array<uint16_t, stackSlots> stack{};
    uint16_t stackIndex = 0;  // slot the next push writes, 0-7
    uint16_t stackDepth = 0;  // pushes minus pops; wraps at 16 bits
    uint16_t stackMax = 0;
    uint16_t opcode = 0;
    uint16_t insnCycles = 0;
    bool sleeping = false;
    bool resetRequest = false;
    uint16_t wdtCounter = 0;
    uint16_t wdtPreload = 0;
    bool wdtEnabled = true;
    uint16_t prescalerCount = 0;
    uint16_t prescalerRatio = 0;
    uint16_t tmr0Inhibit = 0;
    bool irqPending = false;
    bool irqTaken = false;
    uint16_t eeUnlock1 = 0;
    uint16_t eeUnlock2 = 0;
    uint16_t eeWriteTimer = 0;
    uint8_t rbChangeRef = 0;
    uint8_t rb0Previous = 0;
    uint8_t ra4Previous = 0;

    // Pins: the external level of each pin (port A = 0, B = 1; 0 low ... 0xFFFF high) and the
    // digital input bits the chip's input buffers see, with hysteresis at 0x3333 / 0xCCCC.
    std::array<std::array<uint16_t, 8>, 2> pinLevel{};
    std::array<uint8_t, 2> pinInputs{};
    bool portWriteFlag = false;

    // Run-time check switches.
    bool stackCheck = true;
    bool watchdogCheck = true;
    bool readUsesTris = true;

    Cpu() {
        program.fill(0x3FFF);
        eeprom.fill(0xFF);
    }

    // Runs the processor until a stop reason is set.
    void run(Simulator& sim);
};

// Register access for commands: the write behaviours apply, register breakpoints are held off.
void pokeRegister(Simulator& sim, uint8_t address, uint8_t value);
// After anything changed Cpu.configWord: the watchdog enable follows WDTE, and the pins are processed.
void configChanged(Simulator& sim);

// Implemented pins per port: RA0-RA4 and bit 7 for MCLR; all of port B.
constexpr std::array<uint8_t, 2> implementedPins = {0x9F, 0xFF};

}  // namespace kestrel
