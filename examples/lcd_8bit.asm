; Prints four lines on a 20 x 4 HD44780 LCD over the 8-bit bus, write-only (RW tied to ground): RS on
; RA0, E on RA1, D0-D7 on RB0-RB7. It never reads the busy flag: after every instruction and
; character it waits longer than the module takes (50 us, 2 ms after a clear), counted for a 4 MHz
; clock. Then it idles.
; In Kestrel: lcd 20x4 RS=A0 E=A1 D=B0,B1,B2,B3,B4,B5,B6,B7, frequency 4M, g ic=40000, lcd.
        include "pic16f84a.inc"
        __config 0x3FF1         ; XT oscillator, watchdog off

RS      equ 0                   ; PORTA bits
E       equ 1

index   equ 0x0C                ; next character of the text
line    equ 0x0D                ; the line being printed, 0-3
d1      equ 0x10                ; delay counters
d2      equ 0x11

        org 0x000
        goto    start

; Four lines of 20 characters, one after the other; the text of line n starts at 20 * n.
text:
        addwf   PCL, F
        dt      "8-bit bus, no reads "
        dt      "delay loops only    "
        dt      "line 3 is at 0x14   "
        dt      "line 4 is at 0x54   "

; The DDRAM address instruction of each line.
lineaddr:
        addwf   PCL, F
        retlw   0x80
        retlw   0xC0
        retlw   0x94
        retlw   0xD4

start:
        clrf    PORTA
        clrf    PORTB
        bsf     STATUS, RP0
        clrf    TRISA & 0x7F    ; RS and E are outputs
        clrf    TRISB & 0x7F    ; so are D0-D7
        bcf     STATUS, RP0

        movlw   D'20'           ; more than 15 ms after power-on
        call    delayms
        movlw   0x30            ; function set, 8-bit, three times
        call    command
        movlw   D'5'            ; more than 4.1 ms
        call    delayms
        movlw   0x30
        call    command
        movlw   0x30
        call    command
        movlw   0x38            ; 8-bit, two lines (the 20 x 4 glass), 5 x 8 dots
        call    command
        movlw   0x0C            ; display on, no cursor
        call    command
        movlw   0x01            ; clear: 1.52 ms
        call    command
        movlw   D'2'
        call    delayms
        movlw   0x06            ; increment, no shift
        call    command

        clrf    line
        clrf    index
nextline:
        movf    line, W
        call    lineaddr
        call    command
        movlw   D'20'
        movwf   d2
nextchar:
        movf    index, W
        call    text
        call    putchar
        incf    index, F
        decfsz  d2, F
        goto    nextchar
        incf    line, F
        btfss   line, 2         ; four lines done
        goto    nextline
done:
        goto    done

; W is an instruction; d2 is kept for the caller.
command:
        bcf     PORTA, RS
        goto    send

; W is a character.
putchar:
        bsf     PORTA, RS
send:
        movwf   PORTB
        bsf     PORTA, E
        nop
        bcf     PORTA, E        ; the module latches on this falling edge

; 50 us at 4 MHz: longer than the 37 us of an instruction or a character.
delay50us:
        movlw   D'16'
        movwf   d1
dusloop:
        decfsz  d1, F
        goto    dusloop
        return

; W milliseconds at 4 MHz: 1000 cycles each. Uses d1 and d2.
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

        end
