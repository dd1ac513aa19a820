; Writes 0x40 - address into each of the 64 data EEPROM bytes with the EECON2 unlock sequence,
; waiting for each write to finish, then sleeps.
        include "pic16f84a.inc"
        __config 0x3FF2         ; HS oscillator, watchdog off

address equ 0x0C

        org 0x000
        clrf    address
next:
        movf    address, W
        movwf   EEADR
        sublw   0x40
        movwf   EEDATA
        bsf     STATUS, RP0
        bsf     EECON1 & 0x7F, WREN
        bcf     INTCON, GIE
        movlw   0x55
        movwf   EECON2 & 0x7F
        movlw   0xAA
        movwf   EECON2 & 0x7F
        bsf     EECON1 & 0x7F, WR
wait:
        btfsc   EECON1 & 0x7F, WR
        goto    wait
        bcf     EECON1 & 0x7F, WREN
        bcf     EECON1 & 0x7F, EEIF
        bcf     STATUS, RP0
        incf    address, F
        btfss   address, 6      ; 64 bytes written?
        goto    next
done:
        sleep
        goto    done

        end
