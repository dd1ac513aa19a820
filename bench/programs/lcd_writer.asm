; An LCD writer on the 8-bit bus (RS on RA0, RW on RA1, E on RA2, D0-D7 on RB0-RB7): a character at a
; time without end, each after waiting on the busy flag, as a display driver does.
        include "pic16f84a.inc"
        __config 0x3FFB         ; watchdog off

count   equ 0x0C                ; the character counter
byte    equ 0x0D                ; the byte put sends
rs      equ 0x0E                ; bit 0: put sends data, not an instruction

        org 0x000
        bsf     STATUS, RP0
        clrf    TRISA & 0x7F
        bcf     STATUS, RP0
        clrf    rs
        movlw   0x38            ; 8-bit, two lines
        call    put
        movlw   0x0C            ; display on
        call    put
        bsf     rs, 0           ; data from here on
loop:
        incf    count, W
        andlw   0x3F
        movwf   count
        addlw   0x30
        call    put
        goto    loop

; Waits on the busy flag (RS low, RW high, D0-D7 inputs, the flag read while E is high), then
; sends W with RS from the rs flag.
put:
        movwf   byte
        bcf     PORTA, 0
        bsf     STATUS, RP0
        movlw   0xFF
        movwf   TRISB & 0x7F
        bcf     STATUS, RP0
        bsf     PORTA, 1
wait:
        bsf     PORTA, 2
        btfsc   PORTB, 7
        goto    busy
        bcf     PORTA, 2
        bcf     PORTA, 1
        bsf     STATUS, RP0
        clrf    TRISB & 0x7F
        bcf     STATUS, RP0
        btfsc   rs, 0
        bsf     PORTA, 0
        movf    byte, W
        movwf   PORTB
        bsf     PORTA, 2
        bcf     PORTA, 2
        return
busy:
        bcf     PORTA, 2
        goto    wait

        end
