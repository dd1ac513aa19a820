; Frequency counter on RA4/T0CKI: TMR0 counts the rising edges on the pin during a gate of
; exactly 1000 instruction cycles (200 us at 20 MHz), and each gate's count goes to count and to
; port B. A count of n is n * 5 kHz. Drive it with square_250khz.stm.
        include "pic16f84a.inc"
        __config 0x3FF2         ; HS oscillator, watchdog off

count   equ 0x0C                ; edges in the last gate
loops   equ 0x0D

        org 0x000
        bsf     STATUS, RP0
        clrf    TRISB & 0x7F
        movlw   0x28            ; T0CS = 1: TMR0 on RA4, T0SE = 0: rising edges, PSA = 1: no prescaler
        movwf   OPTREG & 0x7F
        bcf     STATUS, RP0
gate:                           ; one pass is 1000 cycles
        clrf    TMR0            ; 1
        movlw   .250            ; 1
        movwf   loops           ; 1
wait1:
        decfsz  loops, F        ; 250 * 3 - 1
        goto    wait1
        movlw   .80             ; 1
        movwf   loops           ; 1
wait2:
        decfsz  loops, F        ; 80 * 3 - 1
        goto    wait2
        nop                     ; 2
        nop
        movf    TMR0, W         ; 1
        movwf   count           ; 1
        movwf   PORTB           ; 1
        goto    gate            ; 2

        end
