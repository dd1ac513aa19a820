#!/usr/bin/env bash
# Assembles every example into its .hex and .cod with gpasm (Debian package gputils).
# The generated files are committed; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")"
for src in blink tmr0_counter eeprom_writer lookup_table checksum button_counter freq_counter i2c_24lc16 i2c_24lc256 uart_hello uart_echo lcd_4bit lcd_8bit; do
  gpasm -p 16f84a -a inhx8m -w 1 -o "$src.hex" "$src.asm"
done
rm -f ./*.lst ./*.err ./*.o
