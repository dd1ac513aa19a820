# A terminal of 80 x 24 gets the plain console with a row fewer: no notice, the console scrolls on
# its last row, and the oscilloscope's rows are the last two during a run. Below 80 x 24 the notice
# asks for more; a terminal shrunk from 80 x 25 to 80 x 24 is offered F11, which fits the console.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/../../examples/blink.hex" "$WORK/"
start 80 24 blink.hex
waitFor 'Use "H" for help.'
waitForLine '^>$'
screen | grep -qF "Please enlarge" && fail "a notice at 80 x 24"
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do text "; $i"; keys Enter; done
text "calc 5"
keys Enter
# The banner's first five lines have scrolled away: the console is 24 rows from the terminal's top.
waitForLine '^0005$'
[ "$(screen | sed -n 1p)" = 'Use "H" for help.' ] ||
    fail "first row: $(screen | sed -n 1p)"
[ "$(screen | sed -n 23p)" = "0005" ] || fail "row 23: $(screen | sed -n 23p)"
[ "$(screen | sed -n 24p)" = ">" ] || fail "row 24: $(screen | sed -n 24p)"
waitForCursor 23,1

text "oscope 0 b0 b1"
keys Enter
waitForLine '^>oscope 0 b0 b1$'
text "g"
keys Enter
# RB0 changes every 12 345 cycles: its row fills with samples at once; RB1 stays low.
pollUntil 10 "no trace rows at the bottom" eval \
    'screen | sed -n 23p | grep -qE "^B0 ((-_){38}|(_-){38})$" && [ "$(screen | sed -n 24p)" = "B1 $(printf "_%.0s" $(seq 76))" ]'
stopRunWithCtrlC
# The run stops wherever the key finds it, nearly always in the delay's inner loop.
waitForLine '^000[0-9a-f]              [0-9a-f]{4}  [A-Z]+'
keys Escape

# Smaller than 80 x 24: the notice, and the prompt's row in sight.
"${T[@]}" resize-window -x 60 -y 20
waitForLine '^Please enlarge the terminal to at least 80 x 24$'
"${T[@]}" resize-window -x 80 -y 24
waitGone "Please enlarge"
screen | grep -qF "Breakpoint: Keypress" || fail "the console's text is gone"
text "q"
keys Enter
expectRestored

# From 80 x 25 down to 80 x 24: F11 chooses the console of 24 rows.
restart
start 80 25
waitFor 'Use "H" for help.'
"${T[@]}" resize-window -x 80 -y 24
waitForLine '^Please enlarge the terminal to 80 x 25, or press F11 for a layout that fits$'
keys F11
waitGone "Please enlarge"
waitForCursor 0,1
text "calc 6"
keys Enter
waitForLine '^0006$'
text "q"
keys Enter
expectRestored
