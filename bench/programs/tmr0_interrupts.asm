; TMR0 on the instruction clock overflows every 256 cycles; the routine clears T0IF.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

        org 0x000
        goto    start

        org 0x004
        bcf     INTCON, T0IF
        retfie

start:  movlw   0x08            ; T0CS = 0, prescaler to the watchdog
        option
        movlw   0xA0            ; GIE, T0IE
        movwf   INTCON
loop:   incf    0x0C, F
        goto    loop
        end
