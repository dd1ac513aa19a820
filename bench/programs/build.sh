#!/usr/bin/env bash
# Assembles the benchmark programs into their .hex files with gpasm (Debian package gputils).
# The generated files are committed; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")"
for src in tight_alu_loop tmr0_interrupts port_io eeprom_writes lcd_writer sleep_watchdog \
    tmr0_frequent pcl_table indf_loop status_banks; do
  gpasm -p 16f84a -a inhx8m -w 1 -I ../../examples -o "$src.hex" "$src.asm"
done
rm -f ./*.lst ./*.err ./*.o ./*.cod
