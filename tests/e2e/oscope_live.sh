# The oscilloscope's rows are drawn while the program runs: the blink example toggles RB0, an
# output, so the trace row fills with alternating red samples before the run is stopped.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/../../examples/blink.hex" "$WORK/"
start 80 25 blink.hex
waitFor 'Use "H" for help.'
waitForLine '^>$'
text "oscope 0 b0"
keys Enter
waitForLine '^>$'
text "g"
keys Enter
# RB0 changes every 12 345 cycles: the 76 columns fill within a millisecond of host time.
waitForLine '^B0 ((-_){38}|(_-){38})' 10
screenWithColours | grep -E '^B0 ' | grep -qF $'\e[31m' || fail "the samples of an output are not red"
screen | grep -qF "Breakpoint:" && fail "the run ended before the trace was seen"
stopRunWithCtrlC
# A Ctrl-C sent while the stop was on its way cancels the prompt's line, as Esc does.
keys Escape
text "q"
keys Enter
expectRestored
