; Data EEPROM writes with the unlock sequence, waiting on WR for each write's 4 ms.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

        org 0x000
        bsf     STATUS, RP0
        bsf     EECON1 & 0x7F, WREN
loop:   bcf     STATUS, RP0
        incf    EEDATA, F
        incf    EEADR, F
        bcf     EEADR, 6
        bsf     STATUS, RP0
        movlw   0x55
        movwf   EECON2 & 0x7F
        movlw   0xAA
        movwf   EECON2 & 0x7F
        bsf     EECON1 & 0x7F, WR
wait:   btfsc   EECON1 & 0x7F, WR
        goto    wait
        goto    loop
        end
