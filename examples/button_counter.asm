; Counts presses of a push button on RB0/INT. The button pulls the pin to ground, so a press is
; a falling edge: it interrupts, the routine counts it, and the main loop shows the count on
; RA0-RA4. Drive it with button_presses.stm, or map a key: KEYS F1=!B0.
        include "pic16f84a.inc"
        __config 0x3FF2         ; HS oscillator, watchdog off

presses equ 0x0C                ; presses counted by the interrupt routine
saveW   equ 0x0D
saveS   equ 0x0E

        org 0x000
        goto    main

        org 0x004
isr:
        movwf   saveW
        swapf   STATUS, W
        movwf   saveS
        bcf     INTCON, INTF
        incf    presses, F
        swapf   saveS, W
        movwf   STATUS
        swapf   saveW, F
        swapf   saveW, W
        retfie

main:
        bsf     STATUS, RP0
        clrf    TRISA & 0x7F    ; RA0-RA4 outputs; port B stays input
        movlw   0xBF            ; INTEDG = 0: interrupt on the falling edge of RB0
        movwf   OPTREG & 0x7F
        bcf     STATUS, RP0
        clrf    presses
        movlw   (1 << GIE) | (1 << INTE)   ; also clears an INTF left from before
        movwf   INTCON
show:
        movf    presses, W
        movwf   PORTA
        goto    show

        end
