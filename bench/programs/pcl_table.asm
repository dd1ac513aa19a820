; Table lookups through ADDWF PCL,F and RETLW, with a computed jump through MOVWF PCL.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

index   equ     0x20
sum     equ     0x21

        org 0x000
        goto    start

table:  addwf   PCL, F
        retlw   0x11
        retlw   0x22
        retlw   0x33
        retlw   0x44
        retlw   0x55
        retlw   0x66
        retlw   0x77
        retlw   0x88

start:  clrf    PCLATH
loop:   movf    index, W
        andlw   0x07
        call    table
        addwf   sum, F
        incf    index, F
        movlw   low next
        movwf   PCL             ; a computed jump to the next line
next:   goto    loop
        end
