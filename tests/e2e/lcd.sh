# The LCD's box on the program's screen during a run: it appears when the run starts and follows
# what the program writes to the module, at the chip's real speed.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/fixtures/lcd_ticks.hex" "$WORK/"
start 80 25 lcd_ticks.hex
waitFor 'Use "H" for help.'
waitForLine '^>$'
for line in "lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7" "frequency 4M" "realtime on"; do
    text "$line"
    keys Enter
    waitForLine "^>$line\$"
done
text "g"
keys Enter
# A new digit every 200 ms: the box shows the count going up while the program runs.
waitForLine '^┌────────────────┐$'
waitForLine '^│tick [0-3]          │$'
waitForLine '^│tick [6-8]          │$'
waitForLine '^│tick 9          │$'
waitForLine '^└────────────────┘$'
screen | grep -qF "Breakpoint:" && fail "the run ended before the program's last digit"

stopRunWithCtrlC
keys Escape
waitForLine '^>$'
text "lcd"
keys Enter
waitForLine '^\|tick 9          \|$'
text "q"
keys Enter
expectRestored

# The wide layout: the box is at the bottom of the command window, beside the disassembly window.
restart
start 132 50 lcd_ticks.hex
waitForLine '^>'
for line in "lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7" "frequency 4M" "realtime on"; do
    text "$line"
    keys Enter
    waitForLine "^>$line "
done
text "g"
keys Enter
waitForLine '^│tick [0-3]          │ '
waitForLine '^│tick 9          │ '
[ "$(screen | grep -n '^│tick 9' | cut -d: -f1)" = 48 ] || fail "the box is not on the command window's last rows"
stopRunWithCtrlC
keys Escape
text "q"
keys Enter
expectRestored
