#!/bin/bash
# Speed of every example program with the devices it is written for: each runs CYCLES
# instruction cycles (default 10^9) in one `execute` in batch mode with the watchdog check off,
# translated and with --no-translate; the line gives the run's simulated cycles per host second
# (the IPS of Kestrel's own delta line, which counts the run alone). Usage: bench/examples.sh [CYCLES] [KESTREL]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cycles=${1:-1000000000}
kestrel=$(realpath "${2:-$here/build/kestrel}")  # the script runs in examples/
hexcycles=$(printf '%X' "$cycles")

# program | set-up commands (';'-separated) | stimulus file or -
setups=(
  "blink||-"
  "tmr0_counter||-"
  "eeprom_writer||-"
  "lookup_table||-"
  "checksum||-"
  "button_counter||button_presses.stm"
  "freq_counter||square_250khz.stm"
  "i2c_24lc16|i2c 2416 b6 b7|-"
  "i2c_24lc256|i2c 24256 a0 a1|-"
  "uart_hello|frequency 4M;softuart b1 9600 8n1|-"
  "uart_echo|frequency 4M;softuart b1 9600 8n1 b0 9600 8n1|-"
  "lcd_4bit|frequency 4M;lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7|-"
  "lcd_8bit|frequency 4M;lcd 20x4 RS=A0 E=A1 D=B0,B1,B2,B3,B4,B5,B6,B7|-"
)

# The run's speed in G cycles per second: the IPS of Kestrel's own delta line, which times the
# run alone; a run shorter than Kestrel times has none, and then the process's wall time gives a
# lower bound, marked ">".
rate() {
    local out start end ips
    start=$(date +%s%N)
    out=$("$kestrel" "$@" 2>&1 || true)
    end=$(date +%s%N)
    if ! grep -q '^Breakpoint: Instruction count' <<<"$out"; then
        echo "stopped ($(grep -m1 '^Breakpoint' <<<"$out"))"
        return
    fi
    ips=$(sed -n 's/^delta:.*IPS=\([0-9]*\).*/\1/p' <<<"$out")
    if [ -n "$ips" ]; then
        printf '%.2f G' "$(echo "$ips / 1000000000" | bc -l)"
    else
        printf '>%.1f G' "$(echo "$cycles / ($end - $start)" | bc -l)"
    fi
}

printf '%-16s %14s %14s\n' program translated interpreted
cd "$here/examples"
for row in "${setups[@]}"; do
    IFS='|' read -r name setup stim <<<"$row"
    script=$(mktemp)
    {
        echo "load $name.hex"
        echo "watchdog off"
        tr ';' '\n' <<<"$setup"
        [ "$stim" != - ] && echo "stimulus $stim"
        echo "execute $hexcycles"
        echo q
    } >"$script"
    line=$(printf '%-16s' "$name")
    for opt in "" "--no-translate"; do
        line+=$(printf ' %14s' "$(rate $opt <"$script")")
    done
    echo "$line"
    rm -f "$script"
done
