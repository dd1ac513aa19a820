; Prints two lines on a 16 x 2 HD44780 LCD over the 4-bit bus: RS on RA0, RW on RA1, E on RA2, D4-D7
; on RB4-RB7. After the power-on delays of the 3, 3, 3, 2 start it waits for the module by reading
; its busy flag before every instruction and character, so it runs at any clock. Then it idles.
; In Kestrel: lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7, frequency 4M, g ic=40000, lcd.
        include "pic16f84a.inc"
        __config 0x3FF1         ; XT oscillator, watchdog off

RS      equ 0                   ; PORTA bits
RW      equ 1
E       equ 2

index   equ 0x0C                ; next character of the text
byte    equ 0x0D                ; the byte being sent
temp    equ 0x0E
flag    equ 0x0F                ; the busy flag read: bit 7
d1      equ 0x10                ; delay counters
d2      equ 0x11

        org 0x000
        goto    start

; The two lines, each ending with a 0.
line1:
        addwf   PCL, F
        dt      "Kestrel LCD", 0
line2:
        addwf   PCL, F
        dt      "4-bit, busy flag", 0

start:
        clrf    PORTA
        clrf    PORTB
        bsf     STATUS, RP0
        clrf    TRISA & 0x7F    ; RS, RW and E are outputs
        movlw   0x0F
        movwf   TRISB & 0x7F    ; D4-D7 are outputs
        bcf     STATUS, RP0

        movlw   D'20'           ; more than 15 ms after power-on
        call    delayms
        movlw   0x03            ; function set, 8-bit, three times
        call    nibble
        movlw   D'5'            ; more than 4.1 ms
        call    delayms
        movlw   0x03
        call    nibble
        call    delay100us
        movlw   0x03
        call    nibble
        call    delay100us
        movlw   0x02            ; function set, 4-bit: one transfer, the last before the busy flag works
        call    nibble

        movlw   0x28            ; 4-bit, two lines, 5 x 8 dots
        call    command
        movlw   0x0C            ; display on, no cursor
        call    command
        movlw   0x06            ; increment, no shift
        call    command
        movlw   0x01            ; clear
        call    command

        clrf    index
print1:
        movf    index, W
        call    line1
        iorlw   0
        btfsc   STATUS, Z
        goto    second
        call    putchar
        incf    index, F
        goto    print1
second:
        movlw   0xC0            ; DDRAM address 0x40: the second line
        call    command
        clrf    index
print2:
        movf    index, W
        call    line2
        iorlw   0
        btfsc   STATUS, Z
        goto    done
        call    putchar
        incf    index, F
        goto    print2
done:
        goto    done

; W is an instruction.
command:
        movwf   byte
        call    waitbusy
        bcf     PORTA, RS
        goto    sendbyte

; W is a character.
putchar:
        movwf   byte
        call    waitbusy
        bsf     PORTA, RS
sendbyte:
        swapf   byte, W         ; the high nibble first
        call    nibble
        movf    byte, W
        goto    nibble

; The low nibble of W onto D4-D7, latched by a pulse on E.
nibble:
        movwf   temp
        swapf   temp, W
        andlw   0xF0
        movwf   PORTB
        bsf     PORTA, E
        nop
        bcf     PORTA, E
        return

; Reads the busy flag and the address counter (two nibbles) until the flag is clear. D4-D7 are
; inputs meanwhile.
waitbusy:
        bsf     STATUS, RP0
        movlw   0xFF
        movwf   TRISB & 0x7F
        bcf     STATUS, RP0
        bcf     PORTA, RS
        bsf     PORTA, RW
wbloop:
        bsf     PORTA, E
        nop
        movf    PORTB, W        ; busy flag in RB7, address bits 6-4 in RB6-RB4
        movwf   flag
        bcf     PORTA, E
        nop
        bsf     PORTA, E        ; the low nibble of the address
        nop
        bcf     PORTA, E
        btfsc   flag, 7
        goto    wbloop
        bcf     PORTA, RW
        bsf     STATUS, RP0
        movlw   0x0F
        movwf   TRISB & 0x7F
        bcf     STATUS, RP0
        return

; W milliseconds at 4 MHz: 1000 cycles each.
delayms:
        movwf   d2
dmouter:
        movlw   D'249'
        movwf   d1
dminner:
        nop
        decfsz  d1, F
        goto    dminner
        decfsz  d2, F
        goto    dmouter
        return

; 100 us at 4 MHz.
delay100us:
        movlw   D'32'
        movwf   d1
dusloop:
        decfsz  d1, F
        goto    dusloop
        return

        end
