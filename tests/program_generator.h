// Generated programs for the tests that compare runs: random instruction streams with the
// sequences firmware uses (interrupts, TMR0, the data EEPROM's unlock, SLEEP), and structured
// firmware with an interrupt routine and counted loops. Raw engine output only, so the programs
// are the same with every standard library.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "cpu/cpu.h"

namespace kestrel::generated {

struct Random {
    std::mt19937 engine;
    explicit Random(uint32_t seed) : engine(seed) {}
    uint32_t below(uint32_t n) { return engine() % n; }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <typename T>
    T pick(std::initializer_list<T> list) {
        return list.begin()[below(static_cast<uint32_t>(list.size()))];
    }
};

// Register operands the programs use: the special registers often, general purpose registers, an
// unimplemented address.
inline uint16_t fileOperand(Random& r, uint32_t specialPercent = 55) {
    if (r.chance(specialPercent))
        return r.pick<uint16_t>({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                 0x01, 0x03, 0x04, 0x06, 0x0B});
    if (r.chance(90)) return static_cast<uint16_t>(0x0C + r.below(8));
    return static_cast<uint16_t>(0x50 + r.below(0x30));
}

// One instruction of any of the 35 (and now and then a word of the unassigned range), with the
// PCL writes, returns and jumps kept rarer than the rest so that the programs do some work.
inline void emitInstruction(Random& r, std::vector<uint16_t>& out, uint32_t specialPercent = 55) {
    uint16_t f = fileOperand(r, specialPercent);
    uint16_t d = r.chance(60) ? 0x80 : 0;
    uint16_t b = static_cast<uint16_t>(r.below(8) << 7);
    uint16_t k = static_cast<uint16_t>(r.below(256));
    uint16_t word;
    switch (r.below(40)) {
    case 0: word = static_cast<uint16_t>(0x0080 | f); break;  // MOVWF
    case 1: word = r.chance(50) ? 0x0100 : static_cast<uint16_t>(0x0180 | f); break;  // CLRW, CLRF
    case 2: word = static_cast<uint16_t>(0x0200 | d | f); break;   // SUBWF
    case 3: word = static_cast<uint16_t>(0x0300 | d | f); break;   // DECF
    case 4: word = static_cast<uint16_t>(0x0400 | d | f); break;   // IORWF
    case 5: word = static_cast<uint16_t>(0x0500 | d | f); break;   // ANDWF
    case 6: word = static_cast<uint16_t>(0x0600 | d | f); break;   // XORWF
    case 7: word = static_cast<uint16_t>(0x0700 | d | f); break;   // ADDWF
    case 8: word = static_cast<uint16_t>(0x0800 | d | f); break;   // MOVF
    case 9: word = static_cast<uint16_t>(0x0900 | d | f); break;   // COMF
    case 10: word = static_cast<uint16_t>(0x0A00 | d | f); break;  // INCF
    case 11: word = static_cast<uint16_t>(0x0B00 | d | f); break;  // DECFSZ
    case 12: word = static_cast<uint16_t>(0x0C00 | d | f); break;  // RRF
    case 13: word = static_cast<uint16_t>(0x0D00 | d | f); break;  // RLF
    case 14: word = static_cast<uint16_t>(0x0E00 | d | f); break;  // SWAPF
    case 15: word = static_cast<uint16_t>(0x0F00 | d | f); break;  // INCFSZ
    case 16: word = static_cast<uint16_t>(0x1000 | b | f); break;  // BCF
    case 17: word = static_cast<uint16_t>(0x1400 | b | f); break;  // BSF
    case 18: word = static_cast<uint16_t>(0x1800 | b | f); break;  // BTFSC
    case 19: word = static_cast<uint16_t>(0x1C00 | b | f); break;  // BTFSS
    case 20: word = static_cast<uint16_t>(0x2000 | r.below(0x800)); break;  // CALL
    case 21: word = static_cast<uint16_t>(0x2800 | r.below(0x800)); break;  // GOTO
    case 22:
    case 23: word = static_cast<uint16_t>(0x3000 | k); break;  // MOVLW
    case 24: word = static_cast<uint16_t>(0x3400 | k); break;  // RETLW
    case 25: word = static_cast<uint16_t>(0x3800 | k); break;  // IORLW
    case 26: word = static_cast<uint16_t>(0x3900 | k); break;  // ANDLW
    case 27: word = static_cast<uint16_t>(0x3A00 | k); break;  // XORLW
    case 28: word = static_cast<uint16_t>(0x3C00 | k); break;  // SUBLW
    case 29: word = static_cast<uint16_t>(0x3E00 | k); break;  // ADDLW
    case 30: word = r.pick<uint16_t>({0x0008, 0x0009}); break;  // RETURN, RETFIE
    case 31: word = r.pick<uint16_t>({0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0000}); break;  // OPTION ... NOP
    case 32: word = static_cast<uint16_t>(0x3B00 | k); break;  // unassigned
    case 33: word = r.pick<uint16_t>({0x1683, 0x1283}); break;  // bank 1, bank 0
    case 34: word = static_cast<uint16_t>(0x0080 | r.pick<uint16_t>({0x01, 0x05, 0x06, 0x0B, 0x04})); break;
    default: word = static_cast<uint16_t>(0x3000 | k); break;
    }
    out.push_back(word);
}

// Words that leave a straight run of code: jumps, calls, returns, PCL writes.
inline bool leavesStraightLine(uint16_t word) {
    return (word >= 0x2000 && word < 0x2800 + 0x800) || (word >= 0x3400 && word < 0x3800) || word == 0x0008 ||
           word == 0x0009 || ((word & 0x7F) == 0x02 && (word & 0x3000) == 0 && (word & 0x0F80) != 0);
}

// Short sequences that set up what single random words rarely reach.
inline void emitSequence(Random& r, std::vector<uint16_t>& out) {
    switch (r.below(8)) {
    case 7: {  // an instruction's flags looked at at once: BTFSC or BTFSS on C, DC or Z, then a count
        std::vector<uint16_t> one;
        do {
            one.clear();
            emitInstruction(r, one, 8);
        } while (leavesStraightLine(one[0]) || one[0] == 0x0063);
        out.push_back(one[0]);
        out.push_back(static_cast<uint16_t>(r.pick<uint16_t>({0x1803, 0x1C03}) | r.below(3) << 7));
        out.push_back(0x0A8D);  // incf 0x0D,f
        break;
    }
    case 0:  // the EEPROM unlock and a write, sometimes broken by a stray instruction
        out.insert(out.end(), {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA});
        if (r.chance(20)) emitInstruction(r, out);
        out.insert(out.end(), {0x0089, 0x1488});
        if (r.chance(40)) {  // wait for the write's end: btfsc EECON1,WR; goto $-1
            uint16_t wait = static_cast<uint16_t>(out.size());
            out.insert(out.end(), {0x1888, static_cast<uint16_t>(0x2800 | wait)});
        }
        out.push_back(0x1283);
        break;
    case 1:  // OPTION from a random value: prescaler assignment, ratio, clock source
        out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.below(256)), 0x0062});
        break;
    case 2:  // interrupt enables
        out.insert(out.end(), {static_cast<uint16_t>(0x3000 | (r.below(256) & 0xF8) | r.pick<uint16_t>({0x80, 0x00})),
                               0x008B});
        break;
    case 3:  // a computed jump through PCL with PCLATH set (bits 4-3 too: jumps and calls go far)
        out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.pick<uint16_t>({0, 1, 2, 3, 0x08, 0x1B})), 0x008A,
                               static_cast<uint16_t>(0x3000 | r.below(256)), r.pick<uint16_t>({0x0082, 0x0782})});
        break;
    case 4:  // INDF through FSR
        out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.pick<uint16_t>({0x01, 0x02, 0x03, 0x06, 0x0B, 0x0C,
                                                                               0x0D, 0x81, 0x86, 0x8C, 0x50})),
                               0x0084});
        emitInstruction(r, out);
        break;
    case 5:  // port direction and a port write
        out.insert(out.end(), {0x1683, static_cast<uint16_t>(0x3000 | r.below(256)), 0x0086, 0x1283,
                               static_cast<uint16_t>(0x3000 | r.below(256)), 0x0086});
        break;
    default:  // TMR0 written, and now and then its overflow waited for: btfss INTCON,T0IF; goto $-1
        out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.below(256)), 0x0081});
        if (r.chance(25)) {
            uint16_t wait = static_cast<uint16_t>(out.size());
            out.insert(out.end(), {0x1D0B, static_cast<uint16_t>(0x2800 | wait)});
        }
        break;
    }
}


// A program as firmware is written: a reset vector, an interrupt routine that clears every flag
// and returns with RETFIE, an initialisation of the timer and the interrupt enables, then counted
// loops over calm straight code, now and then an EEPROM write, a TMR0 write or a SLEEP between
// them.
// A counted loop of calm code: 1 to maxCount passes (the count in 0x1F) over 1 to maxLength
// instructions that neither jump, skip nor sleep.
inline void emitCountedLoop(Random& r, std::vector<uint16_t>& out, uint32_t maxCount, uint32_t maxLength) {
    out.insert(out.end(), {static_cast<uint16_t>(0x3000 | (1 + r.below(maxCount))), 0x009F});  // count in 0x1F
    uint16_t loop = static_cast<uint16_t>(out.size());
    int length = static_cast<int>(1 + r.below(maxLength));
    while (length > 0) {
        std::vector<uint16_t> one;
        emitInstruction(r, one, 4);
        if (leavesStraightLine(one[0]) || one[0] == 0x0063) continue;
        out.push_back(one[0]);
        --length;
    }
    out.insert(out.end(), {0x0B9F, static_cast<uint16_t>(0x2800 | loop)});  // decfsz 0x1F,f; goto loop
}

inline std::vector<uint16_t> structuredProgram(Random& r) {
    std::vector<uint16_t> out = {0x2810, 0x0000, 0x0000, 0x0000};
    out.insert(out.end(), {0x110B, 0x108B, 0x100B, 0x0806, 0x1683, 0x1208, 0x1283, 0x0AA0, 0x0009});
    out.resize(0x10, 0x0000);
    out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.below(256)), 0x0062});  // OPTION
    out.insert(out.end(), {static_cast<uint16_t>(0x3000 | (r.below(256) & 0x78) | r.pick<uint16_t>({0x80, 0x00})),
                           0x008B});  // INTCON
    uint16_t mainLoop = static_cast<uint16_t>(out.size());
    while (out.size() < programWords - 40) {
        if (r.chance(25)) {
            emitSequence(r, out);
            continue;
        }
        if (r.chance(3)) out.push_back(0x0063);  // SLEEP
        emitCountedLoop(r, out, 20, 30);
    }
    out.push_back(static_cast<uint16_t>(0x2800 | mainLoop));
    out.resize(programWords, 0x0000);
    return out;
}

}  // namespace kestrel::generated
