; A buffer of 16 registers worked through INDF and FSR: each pass increments, reads and sums one
; register and moves FSR on, wrapping within the buffer.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

buffer  equ     0x30
sum     equ     0x20

        org 0x000
        movlw   buffer
        movwf   FSR
loop:   incf    INDF, F
        movf    INDF, W
        addwf   sum, F
        movwf   INDF
        incf    FSR, F
        bcf     FSR, 4          ; 0x30-0x3F
        goto    loop
        end
