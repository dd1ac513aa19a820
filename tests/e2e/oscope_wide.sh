# In the 132 x 50 layout the oscilloscope's rows stay in the 80-column command window while the
# program runs: the divider and the Disassembly window beside them keep their cells.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/../../examples/blink.hex" "$WORK/"
start 132 50 blink.hex
waitFor "┼─ Disassembly ─"
waitForLine '^>  +│'
# The right half of the rows the trace takes, as the Disassembly window shows them between runs.
beside() { screen | sed -n '43,50p' | cut -c81-; }
before=$(beside)
echo "$before" | grep -qF "│   000c              280b  GOTO    00b" || fail "disassembly rows: $before"
text "oscope 0 b0 b1 b2 b3 b4 b5 b6 b7"
keys Enter
waitForLine '^>oscope 0 b0 b1 b2 b3 b4 b5 b6 b7 +│'
waitForLine '^> +│'
text "g"
keys Enter
# RB0 changes every 12 345 cycles: its row fills with samples at once.
waitForLine '^B0 ((-_){38}|(_-){38}) *│' 10
screen | grep -qF "Breakpoint:" && fail "the run ended before the trace was seen"
[ "$(beside)" = "$before" ] || fail "the trace ran into the Disassembly window: $(beside)"
stopRunWithCtrlC
text "q"
keys Enter
expectRestored
