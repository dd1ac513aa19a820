; Writes one 64-byte page into a 24LC256 serial EEPROM on RA0 (SCL) and RA1 (SDA), reads it back
; and checks it. The 24LC256 takes its word address as two bytes, high byte first.
; The page is the last one of the memory, 0x7FC0-0x7FFF; byte n of it holds n XOR 0x5A.
; The read-back is a random read of 65 bytes from 0x7FC0: the 65th comes from address 0x0000,
; where the sequential read wraps to, and is 0xFF in an erased part.
; At "done": result is 0x01 when the page came back, the byte after it was 0xFF and every byte was
; acknowledged, 0xEE otherwise; checksum is the low byte of the sum of the 64 page bytes read
; (0xE0 when all is well).
; Attach the device with:  i2c 24256 a0 a1
        include "pic16f84a.inc"
        __config 0x3FF2         ; HS oscillator, watchdog off

I2C_PORT equ PORTA
I2C_TRIS equ TRISA & 0x7F
SCL     equ 0
SDA     equ 1

CONTROL equ 0xA0                ; 1010, chip select 000, write
ADDR_HI equ 0x7F
ADDR_LO equ 0xC0
PATTERN equ 0x5A
PAGE_SIZE equ 0x40

i2c_byte equ 0x0C
i2c_bits equ 0x0D
nak     equ 0x0E                ; bit 7 set when a byte was not acknowledged
count   equ 0x0F
index   equ 0x10
checksum equ 0x11
result  equ 0x12
errors  equ 0x13
after   equ 0x14                ; the byte read after the page

        org 0x000
        goto    start

        include "i2c_master.inc"

; START, the control byte for writing and both address bytes, high byte first.
send_address:
        call    i2c_start
        movlw   CONTROL
        call    i2c_write
        iorwf   nak, F
        movlw   ADDR_HI
        call    i2c_write
        iorwf   nak, F
        movlw   ADDR_LO
        call    i2c_write
        iorwf   nak, F
        return

start:
        clrf    PORTA
        bsf     STATUS, RP0
        movlw   ~(1 << SCL)
        movwf   TRISA & 0x7F
        bcf     STATUS, RP0
        bsf     PORTA, SCL
        clrf    nak
        clrf    errors
        clrf    checksum

        call    send_address
        clrf    index
        movlw   PAGE_SIZE
        movwf   count
write_next:
        movf    index, W
        xorlw   PATTERN
        call    i2c_write
        iorwf   nak, F
        incf    index, F
        decfsz  count, F
        goto    write_next
        call    i2c_stop

        call    send_address
        call    i2c_start
        movlw   CONTROL | 1
        call    i2c_write
        iorwf   nak, F
        clrf    index
        movlw   PAGE_SIZE
        movwf   count
read_next:
        call    i2c_read
        addwf   checksum, F
        xorwf   index, W
        xorlw   PATTERN
        btfss   STATUS, Z
        incf    errors, F
        call    i2c_ack
        incf    index, F
        decfsz  count, F
        goto    read_next
        call    i2c_read        ; address 0x0000, after the wrap
        movwf   after
        call    i2c_nak
        call    i2c_stop

        incf    after, W        ; 0xFF + 1 = 0
        btfss   STATUS, Z
        incf    errors, F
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
