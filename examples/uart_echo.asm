; Echoes every character it receives on RB0 back on RB1, as bit-banged serial lines of 9600 baud,
; 8 data bits, no parity, one stop bit, at a 4 MHz clock (a bit lasts 104 cycles).
; In Kestrel: frequency 4M, softuart b1 9600 8n1 b0 9600 8n1, then go and type.
;
; Characters may arrive back to back, so the program receives and sends at once: the frame loop
; runs ten bit slots of 104 cycles, locked to the received start bit. In each slot it drives the
; next bit of the character received before and samples the bit of the one arriving. A character
; with no other behind it is sent on its own when no start bit follows within a few bit times.
        include "pic16f84a.inc"
        __config 0x3FF1         ; XT oscillator, watchdog off

RX      equ 0                   ; the receive pin, RB0
TX      equ 1                   ; the transmit pin, RB1

rxbyte  equ 0x0C                ; the character being received
txbyte  equ 0x0D                ; the character to send in the next frame
flags   equ 0x0E
PENDING equ 0                   ; flags: txbyte waits to be sent
RECV    equ 1                   ; flags: this frame receives a character
slot    equ 0x0F                ; bit slots of the frame left
dcount  equ 0x10                ; delay loop counter
tcount  equ 0x11                ; polls left before a pending character is sent on its own

        org 0x000
start:
        bsf     PORTB, TX       ; the line idles high before the pin becomes an output
        bsf     STATUS, RP0
        bcf     TRISB & 0x7F, TX
        bcf     STATUS, RP0
        clrf    flags
idle:
        movlw   D'60'           ; about 300 cycles: three bit times
        movwf   tcount
waitstart:
        btfss   PORTB, RX       ; 5 cycles a poll while the line is high
        goto    gotstart
        decfsz  tcount, F
        goto    waitstart
        btfss   flags, PENDING
        goto    idle
        bcf     flags, RECV     ; nothing arrives: send the pending character alone
        call    frame
        goto    idle

gotstart:
        bsf     flags, RECV
        movlw   D'8'            ; with the frame's set-up: about half a bit to the first sample
        movwf   dcount
halfbit:
        decfsz  dcount, F
        goto    halfbit
        call    frame
        goto    idle

; One frame of ten bit slots, 104 cycles apart: each slot drives C onto TX (4 cycles), samples RX
; into rxbyte (4 cycles) and takes the next bit to drive into C (2 cycles). Slots 0-8 run in the
; loop; slot 9 is the stop bit of both lines.
frame:
        movf    txbyte, W
        movwf   dcount          ; dcount is free until the slot delay: use it to set up C
        bcf     STATUS, C       ; the start bit of the pending character ...
        btfss   flags, PENDING
        goto    nothing
        goto    loaded
nothing:
        movlw   0xFF            ; ... or all ones: the line stays idle
        movwf   dcount
        bsf     STATUS, C
loaded:
        movf    dcount, W
        movwf   txbyte          ; txbyte is shifted out as the slots go
        movlw   D'9'
        movwf   slot
slotloop:
        btfss   STATUS, C       ; drive C onto TX
        bcf     PORTB, TX
        btfsc   STATUS, C
        bsf     PORTB, TX
        bcf     STATUS, C       ; sample RX into bit 7 of rxbyte
        btfsc   PORTB, RX
        bsf     STATUS, C
        rrf     rxbyte, F
        bsf     STATUS, C       ; ones follow the character: its stop bit
        rrf     txbyte, F       ; C = the next bit to drive
        call    slotdelay
        decfsz  slot, F
        goto    slotloop
        bsf     PORTB, TX       ; slot 9: the stop bit
        bcf     flags, PENDING
        btfss   flags, RECV
        return
        movf    rxbyte, W       ; the nine samples leave the start bit out: bits 0-7 are the data
        movwf   txbyte
        bsf     flags, PENDING
        return

; 91 cycles with the call and the return: 3 * 28 + 5, and two more.
slotdelay:
        movlw   D'28'
        movwf   dcount
sdloop:
        decfsz  dcount, F
        goto    sdloop
        nop
        nop
        return

        end
