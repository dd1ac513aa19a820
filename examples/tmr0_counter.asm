; Counts TMR0 overflows in an interrupt routine; the main loop shows the count on port B.
        include "pic16f84a.inc"
        __config 0x3FF2         ; HS oscillator, watchdog off

ticks   equ 0x0C                ; overflows counted by the interrupt routine
saveW   equ 0x0D
saveS   equ 0x0E

        org 0x000
        goto    main

        org 0x004
isr:
        movwf   saveW
        swapf   STATUS, W
        movwf   saveS
        bcf     INTCON, T0IF
        incf    ticks, F
        swapf   saveS, W
        movwf   STATUS
        swapf   saveW, F
        swapf   saveW, W
        retfie

main:
        bsf     STATUS, RP0
        clrf    TRISB & 0x7F
        movlw   0x03            ; TMR0 on the instruction clock, prescaler 1:16
        movwf   OPTREG & 0x7F
        bcf     STATUS, RP0
        clrf    ticks
        clrf    TMR0
        movlw   (1 << GIE) | (1 << T0IE)
        movwf   INTCON
show:
        movf    ticks, W
        movwf   PORTB
        goto    show

        end
