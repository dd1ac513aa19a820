# The control keys at the prompt of a real terminal: they edit the line, cancel it, repaint the
# terminal or end Kestrel, and the others type nothing; Ctrl-C still stops a run, and one that
# comes after the stop cancels the empty line instead of spoiling the next command.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/fixtures/endless_loop.hex" "$WORK/"
start 80 25 endless_loop.hex
waitFor 'Use "H" for help.'
waitForLine '^>$'

# calc answers: each line must have reached the command exactly as edited.
calc() {
    keys Enter
    waitForLine "^$1\$"
}
# Ctrl-A and Ctrl-E: to the start and to the end.
text "alc 5"
keys C-a
text "c"
keys C-e
text "+1"
calc 0006
# Ctrl-W: the word before the cursor.
text "calc 7 words"
keys C-w
calc 0007
# Ctrl-K: from the cursor on; Ctrl-U: everything before it.
text "calc 8junk"
keys Left Left Left Left C-k
calc 0008
text "xyz calc 9"
keys Left Left Left Left Left Left C-u
waitForLine '^>calc 9$'
calc 0009
# Ctrl-C cancels the line as Esc does.
text "calc a"
keys C-c
waitForLine '^>calc a\\$'
waitForLine '^>$'
# Other control characters type nothing (Ctrl-Z, which suspends, aside).
text "calc"
bytes 02 06 07 0a 0e 0f 10 11 12 13 14 16 18 19 1c 1d 1e 1f
text " b"
waitForLine '^>calc b$'
calc 000B

# Ctrl-L draws everything again: what another program wrote over the screen goes, the command
# window's text and the line being typed stay.
text "calc c"
printf '\033[5;1HGARBAGE ALL OVER THE SCREEN' > "$(pane '#{pane_tty}')"
waitFor "GARBAGE"
keys C-l
waitGone "GARBAGE"
waitForLine '^0009$'
waitForLine '^>calc c$'
calc 000C

# Ctrl-C stops a run; another one that comes after the stop cancels the empty line.
text "g"
keys Enter
waitForLine '^>g$'
stopRunWithCtrlC
keys C-c
waitForLine '^>\\$'
text "calc d"
calc 000D

# Ctrl-D ends Kestrel on an empty line only.
text "x"
keys C-d
waitForLine '^>x$'
keys BSpace C-d
expectRestored
grep -q "exit status 0" "$WORK/status.txt" || fail "exit status: $(cat "$WORK/status.txt")"
