; Port writes and reads, each write running the pin-change dispatch.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

        org 0x000
        bsf     STATUS, RP0
        movlw   0x0F
        movwf   TRISB & 0x7F
        bcf     STATUS, RP0
loop:   movf    0x0C, W
        incf    0x0C, F
        movwf   PORTB
        movf    PORTB, W
        movwf   PORTA
        movf    PORTA, W
        bsf     PORTB, 7
        bcf     PORTB, 7
        goto    loop
        end
