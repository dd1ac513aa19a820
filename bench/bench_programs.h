// Programs the benchmarks of more than one file run, as words placed in program memory.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kestrel::bench {

// ALU and bit instructions in a loop of ten cycles.
constexpr std::initializer_list<uint16_t> tightAluLoop = {
    0x0A8C,  // loop: incf  0x0C,f
    0x158D,  //       bsf   0x0D,3
    0x118D,  //       bcf   0x0D,3
    0x078E,  //       addwf 0x0E,f
    0x3A55,  //       xorlw 0x55
    0x0D8F,  //       rlf   0x0F,f
    0x180C,  //       btfsc 0x0C,0
    0x0000,  //       nop
    0x2800,  //       goto  loop
};

// Port writes and reads, each write running the pin-change dispatch: port B counts up, is written
// and read back, and a bit is set and cleared (a pin change every few cycles).
constexpr std::initializer_list<uint16_t> portIo = {
    0x1683,  //       bsf   STATUS,RP0
    0x300F,  //       movlw 0x0F
    0x0086,  //       movwf TRISB
    0x1283,  //       bcf   STATUS,RP0
    0x080C,  // loop: movf  0x0C,w
    0x0A8C,  //       incf  0x0C,f
    0x0086,  //       movwf PORTB
    0x0806,  //       movf  PORTB,w
    0x0085,  //       movwf PORTA
    0x0805,  //       movf  PORTA,w
    0x1786,  //       bsf   PORTB,7
    0x1386,  //       bcf   PORTB,7
    0x2804,  //       goto  loop
};

}  // namespace kestrel::bench
