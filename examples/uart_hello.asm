; Prints a greeting on RB1 as a bit-banged serial line: 9600 baud, 8 data bits, no parity, one stop
; bit, at a 4 MHz clock (one instruction cycle is 1 us, so a bit lasts 104 cycles). Then it idles.
; In Kestrel: frequency 4M, softuart b1 9600 8n1, g ic=30000.
        include "pic16f84a.inc"
        __config 0x3FF1         ; XT oscillator, watchdog off

TX      equ 1                   ; the transmit pin, RB1

index   equ 0x0C                ; next character of the message
txbyte  equ 0x0D                ; the byte being sent, shifted out bit 0 first
bitcnt  equ 0x0E                ; bits of the frame left to send
dcount  equ 0x0F                ; delay loop counter

        org 0x000
start:
        bsf     PORTB, TX       ; the line idles high before the pin becomes an output
        bsf     STATUS, RP0
        bcf     TRISB & 0x7F, TX
        bcf     STATUS, RP0
        clrf    index
next:
        movf    index, W
        call    message
        iorlw   0
        btfsc   STATUS, Z       ; the message ends with a 0
        goto    done
        call    putc
        incf    index, F
        goto    next
done:
        goto    done

; Sends W as one frame: the start bit, bits 0-7, the stop bit. Every bit lasts 104 cycles: 4 to
; drive the pin, 95 in bitdelay, 5 to shift and count.
putc:
        movwf   txbyte
        movlw   D'10'
        movwf   bitcnt
        bcf     STATUS, C       ; the start bit
nextbit:
        btfss   STATUS, C       ; drive C onto the pin, 4 cycles either way
        bcf     PORTB, TX
        btfsc   STATUS, C
        bsf     PORTB, TX
        call    bitdelay
        bsf     STATUS, C       ; ones follow the data: the stop bit
        rrf     txbyte, F       ; C = the next bit
        decfsz  bitcnt, F
        goto    nextbit
        return

; 95 cycles with the call and the return: 3 * 30 + 5.
bitdelay:
        movlw   D'30'
        movwf   dcount
bdloop:
        decfsz  dcount, F
        goto    bdloop
        return

message:
        addwf   PCL, F
        dt      "Hello from the PIC16F84A!", D'13', D'10', 0

        end
