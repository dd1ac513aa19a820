; ALU and bit instructions in a loop of ten cycles.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off: a run ends only by its cycle count

        org 0x000
loop:   incf    0x0C, F
        bsf     0x0D, 3
        bcf     0x0D, 3
        addwf   0x0E, F
        xorlw   0x55
        rlf     0x0F, F
        btfsc   0x0C, 0
        nop
        goto    loop
        end
