; Bank switches and carry set and cleared through BSF and BCF on STATUS in a loop, with a read of
; TRISB in bank 1.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

        org 0x000
loop:   bsf     STATUS, RP0
        movf    TRISB, W
        bcf     STATUS, RP0
        movwf   0x20
        bsf     STATUS, C
        rlf     0x21, F
        bcf     STATUS, C
        rrf     0x22, F
        incf    0x23, F
        goto    loop
        end
