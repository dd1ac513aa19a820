; Sums a text table read with a computed goto into a 16-bit checksum, then folds it with rotates,
; swaps and literal operations and shows the result on port B. No configuration word: the program
; is also typed in with the assemble command, which cannot set one.
        include "pic16f84a.inc"

count   equ 0x0C
sumlo   equ 0x0D
sumhi   equ 0x0E
index   equ 0x0F
temp    equ 0x10

        org 0x000
start:
        bsf     STATUS, RP0
        movlw   0xF0
        movwf   TRISB & 0x7F    ; RB7-RB4 inputs, RB3-RB0 outputs
        bcf     STATUS, RP0
        clrf    sumlo
        clrf    sumhi
        clrf    index
        movlw   0x06
        movwf   count
next:
        movf    index, W
        call    text
        addwf   sumlo, F
        btfsc   STATUS, C
        incf    sumhi, F
        incf    index, F
        decfsz  count, F
        goto    next
        swapf   sumlo, W
        xorwf   sumhi, W
        movwf   temp
        rlf     temp, F
        rrf     sumhi, F
        comf    temp, W
        andlw   0x0F
        iorlw   0x30
        xorlw   0x05
        sublw   0x40
        addlw   0x07
        movwf   PORTB
        call    fold
        clrwdt
        nop
done:
        goto    done

fold:
        decf    temp, F
        btfss   temp, 0
        bsf     temp, 7
        incfsz  temp, W
        iorwf   sumlo, F
        andwf   sumhi, W
        subwf   temp, F
        return

        org 0x040
text:
        addwf   PCL, F
        dt      "Kes", 0x80, 0xFF, "~"
        dw      0x2ABC          ; a data word after the table

        end
