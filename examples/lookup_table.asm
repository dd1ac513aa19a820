; A square table read with a computed goto, a configuration word, EEPROM data and named constants.
; The table straddles word 0x100, so the code crosses a 512-byte block of the COD file.
        include "pic16f84a.inc"
        __config 0x3FF1         ; XT oscillator, watchdog off, power-up timer on

TABLE_SIZE equ 0x10
index   equ 0x0C
result  equ 0x0D

        org 0x000
start:
        bsf     STATUS, RP0
        clrf    TRISB & 0x7F
        bcf     STATUS, RP0
        clrf    index
again:
        movf    index, W
        call    square
        movwf   result
        movwf   PORTB
        incf    index, F
        movlw   TABLE_SIZE
        subwf   index, W
        btfss   STATUS, Z
        goto    again
        clrf    index
        goto    again

        org 0x0F6
square:
        movwf   index + 2       ; scratch copy of the index
        movlw   high table
        movwf   PCLATH
        movf    index + 2, W
        addlw   low table
        btfsc   STATUS, C
        incf    PCLATH, F
        movwf   PCL
table:
        retlw   0x00
        retlw   0x01
        retlw   0x04
        retlw   0x09
        retlw   0x10
        retlw   0x19
        retlw   0x24
        retlw   0x31
        retlw   0x40
        retlw   0x51
        retlw   0x64
        retlw   0x79
        retlw   0x90
        retlw   0xA9
        retlw   0xC4
        retlw   0xE1

        org 0x2100
greeting:
        de      "Kestrel", 0
        de      0x12, 0x34

        end
