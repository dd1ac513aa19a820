// Programs the benchmarks of more than one file run, as words placed in program memory.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kestrel::bench {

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
