; Blinks RB0: the pin toggles, then a two-level delay loop counts down.
        include "pic16f84a.inc"
        __config 0x3FF2         ; HS oscillator, watchdog off

count1  equ 0x0C
count2  equ 0x0D

        org 0x000
start:
        bsf     STATUS, RP0
        clrf    TRISB & 0x7F    ; port B all outputs
        bcf     STATUS, RP0
        clrf    PORTB
loop:
        movlw   0x01
        xorwf   PORTB, F        ; toggle RB0
        call    delay
        goto    loop

delay:
        movlw   0x10
        movwf   count2
outer:
        clrf    count1
inner:
        decfsz  count1, F
        goto    inner
        decfsz  count2, F
        goto    outer
        return

        end
