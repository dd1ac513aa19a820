; A sleeping chip woken by the watchdog: the prescaler goes to the watchdog at 1:1, and each
; time-out wakes the chip, which counts the wake and sleeps again.
        include "pic16f84a.inc"
        __config 0x3FFF         ; watchdog on

        org 0x000
        bsf     STATUS, RP0
        movlw   0x08            ; PSA: the prescaler to the watchdog, 1:1
        movwf   OPTREG & 0x7F
        bcf     STATUS, RP0
loop:   incf    0x0C, F
        sleep
        goto    loop
        end
