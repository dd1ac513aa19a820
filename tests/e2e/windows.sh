# The full-screen debugger in real terminals: the layout each size gets, a step shown in the state
# and disassembly windows, Ctrl-Tab moving the yellow focus, paging, F11, resizing, and the plain
# console's F11 and its notice in a terminal below 80 x 25.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/../../examples/blink.hex" "$WORK/"
yellow=$'\e[93m'

# row N: the text of screen row N (1 is the top).
row() { screen | sed -n "$1p"; }
# The frame line on row N is drawn yellow from its start.
isYellow() { screenWithColours | sed -n "$1p" | grep -qF "$yellow──"; }
expectYellow() { pollUntil 5 "row $1 is not yellow" isYellow "$1"; }
expectNotYellow() { pollUntil 5 "row $1 is still yellow" eval '! isYellow '"$1"; }

# --- 132 x 50: all eight windows.
start 132 50 blink.hex
waitFor "── Command window ◄- -► Home End Ins Del Esc F3 <Ctrl-Tab> ── [INS] ─"
for title in "── Registers ─" "── EEPROM ─" "── Watch regs ─" "├─ Ports ─" "┼─ Where ─" "┼─ Disassembly ─"; do
    waitFor "$title"
done
waitForLine '^total: ic=00000000'
waitFor "│-> 0000              1683  BSF     03,5"
expectYellow 25

text "t"
keys Enter
waitForLine '^total: ic=00000001  '
waitForLine '^0001              0186  CLRF    06 +│'
waitFor "│-> 0001              0186  CLRF    06"
waitFor "│   0000              1683  BSF     03,5"

# Ctrl-Tab visits registers, where and disassembly, then comes back to the command line.
keys C-Tab
expectYellow 7
expectNotYellow 25
waitFor "── Registers ↑ ↓ PgUp PgDn Home End <Ctrl-Tab> ─"
keys C-Tab
pollUntil 5 "the where window has no focus" eval 'screenWithColours | sed -n 7p | grep -qF "$yellow┼─ Where ↑ ↓"'
expectNotYellow 7
keys C-Tab
waitFor "┼─ Disassembly ↑ ↓ PgUp PgDn Home End C <Ctrl-Tab> ─"
# The view starts five before the PC (0x3FC); PgDn moves it on by its 25 rows.
keys NPage
waitForLine '│   0015              3fff  ADDLW   ff$'
[ "$(row 26 | sed 's/.*│//')" = "   0015              3fff  ADDLW   ff" ] || fail "disassembly top row: $(row 26)"
keys C-Tab
expectYellow 25
waitGone "Disassembly ↑"
text "calc 2a"
keys Enter
waitForLine '^002A'

# F11 rebuilds: the command window starts empty with the prompt.
keys F11
waitGone 'Use "H" for help.'
pollUntil 5 "no prompt at the top of the command window" eval '[ "$(row 26 | sed "s/ *│.*//")" = ">" ]'
waitFor "┼─ Disassembly ─"
waitForCursor 25,1

# Down to 80 x 25: the rows around the prompt and a notice; Kestrel keeps working.
"${T[@]}" resize-window -x 80 -y 25
waitForLine '^Please enlarge the terminal to 132 x 50, or press F11 for a layout that fits$'
text "calc 3b"
keys Enter
waitForLine '^003B'
waitForLine '^>$'
[ "$(screen | wc -l)" -le 25 ] || fail "more rows than the terminal has"
# And back: everything is drawn again.
"${T[@]}" resize-window -x 132 -y 50
waitGone "Please enlarge"
waitForLine '^total: ic=00000001  '
waitFor "┼─ Disassembly ─"
waitFor "── Command window ◄- -►"
waitForLine '^003B +│'
text "quit"
keys Enter
expectRestored
grep -q "exit status 0" "$WORK/status.txt" || fail "exit status: $(cat "$WORK/status.txt")"

# --- 80 x 50: the tall layout; only the registers window takes the focus.
restart
start 80 50 blink.hex
waitFor "── Command window ◄- -►"
waitFor "── Watch regs ─"
screen | grep -qF "Disassembly" && fail "a disassembly window at 80 x 50"
expectYellow 25
keys C-Tab
expectYellow 7
keys Down
waitForLine '^  80: 00 FF 00 18 '
keys C-Tab
expectYellow 25
expectNotYellow 7
text "quit"
keys Enter
expectRestored

# --- 80 x 25: the plain console. F11 clears it and puts the prompt at the top left.
restart
start 80 25
waitFor 'Use "H" for help.'
screen | grep -qF "Command window" && fail "frames on the plain console"
text "calc 42"
keys Enter
waitForLine '^0042$'
keys F11
waitGone "0042"
[ "$(row 1)" = ">" ] || fail "first row after F11: $(row 1)"
waitForCursor 0,1
# Below 80 x 24 a notice asks for more, and the prompt's row stays in sight.
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22; do text "; $i"; keys Enter; done
waitForLine '^>; 22$'
"${T[@]}" resize-window -x 60 -y 20
waitForLine '^Please enlarge the terminal to at least 80 x 24$'
waitForLine '^>$'
pollUntil 10 "cursor not on row 18 of a 20-row terminal" eval '[ "$(pane "#{cursor_y}")" = 18 ]'
"${T[@]}" resize-window -x 80 -y 25
waitGone "Please enlarge"
waitForLine '^>; 1$'
text "quit"
keys Enter
expectRestored
