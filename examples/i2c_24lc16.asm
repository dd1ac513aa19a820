; Writes one 16-byte page into a 24LC16 serial EEPROM on RB6 (SCL) and RB7 (SDA), reads it back
; with a random read and checks it.
; The page is the characters "0" to "?" at address 0x140: block 1 (the block bits of the control
; byte, 0xA2) and word address 0x40.
; At "done": result is 0x01 when every byte came back and every byte was acknowledged, 0xEE
; otherwise; checksum is the low byte of the sum of the bytes read (0x78 when all is well); the
; bytes read are in 0x20-0x2F.
; Attach the device with:  i2c 2416 b6 b7
        include "pic16f84a.inc"
        __config 0x3FF2         ; HS oscillator, watchdog off

I2C_PORT equ PORTB
I2C_TRIS equ TRISB & 0x7F
SCL     equ 6
SDA     equ 7

CONTROL equ 0xA2                ; 1010, block 1, write
ADDRESS equ 0x40
FIRST   equ '0'                 ; the first byte of the page; each next one is one more
PAGE_SIZE equ 0x10
copy    equ 0x20                ; where the bytes read back go

i2c_byte equ 0x0C
i2c_bits equ 0x0D
nak     equ 0x0E                ; bit 7 set when a byte was not acknowledged
count   equ 0x0F
value   equ 0x10
checksum equ 0x11
result  equ 0x12
errors  equ 0x13

        org 0x000
        goto    start

        include "i2c_master.inc"

; START, the control byte for writing and the word address.
send_address:
        call    i2c_start
        movlw   CONTROL
        call    i2c_write
        iorwf   nak, F
        movlw   ADDRESS
        call    i2c_write
        iorwf   nak, F
        return

start:
        clrf    PORTB           ; SCL low; SDA's latch bit stays 0
        bsf     STATUS, RP0
        movlw   ~(1 << SCL)     ; SCL an output, SDA let go
        movwf   TRISB & 0x7F
        bcf     STATUS, RP0
        bsf     PORTB, SCL      ; idle bus: both lines high
        clrf    nak
        clrf    errors
        clrf    checksum

; Page write: START, control, address, 16 data bytes, STOP.
        call    send_address
        movlw   FIRST
        movwf   value
        movlw   PAGE_SIZE
        movwf   count
write_next:
        movf    value, W
        call    i2c_write
        iorwf   nak, F
        incf    value, F
        decfsz  count, F
        goto    write_next
        call    i2c_stop

; Random read: the address in a write transfer, a repeated START, then the read.
        call    send_address
        call    i2c_start
        movlw   CONTROL | 1
        call    i2c_write
        iorwf   nak, F
        movlw   copy
        movwf   FSR
        movlw   FIRST
        movwf   value
        movlw   PAGE_SIZE
        movwf   count
read_next:
        call    i2c_read
        movwf   INDF
        addwf   checksum, F
        xorwf   value, W        ; compare with what was written
        btfss   STATUS, Z
        incf    errors, F
        incf    value, F
        incf    FSR, F
        decf    count, F
        btfsc   STATUS, Z
        goto    last_read
        call    i2c_ack
        goto    read_next
last_read:
        call    i2c_nak
        call    i2c_stop

        movlw   0x01
        movf    errors, F
        btfss   STATUS, Z
        movlw   0xEE
        btfsc   nak, 7
        movlw   0xEE
        movwf   result
done:
        goto    done

        end
