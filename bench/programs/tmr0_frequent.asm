; A TMR0 interrupt about every 57 cycles: the routine saves W and STATUS, clears T0IF, reloads
; TMR0, counts and restores; the main loop counts in straight code between the interrupts.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

w_save  equ     0x20
s_save  equ     0x21
ticks   equ     0x22
count   equ     0x23
sum     equ     0x24

        org 0x000
        goto    start

        org 0x004
        movwf   w_save
        swapf   STATUS, W
        movwf   s_save
        bcf     INTCON, T0IF
        movlw   0xD8            ; the next overflow 40 counts on
        movwf   TMR0
        incf    ticks, F
        swapf   s_save, W
        movwf   STATUS
        swapf   w_save, F
        swapf   w_save, W
        retfie

start:  movlw   0x08            ; T0CS = 0, prescaler to the watchdog
        option
        movlw   0xA0            ; GIE, T0IE
        movwf   INTCON
loop:   incf    count, F
        movf    count, W
        addwf   sum, F
        rlf     sum, W
        xorlw   0x5A
        goto    loop
        end
