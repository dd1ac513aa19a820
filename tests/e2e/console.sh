# The console in a real terminal: banner, a typed command's output, the line editor's keys.
source "$(dirname "$0")/lib/tmux.bash" "$1"

start 80 25
waitFor 'Use "H" for help.'
waitForLine '^>$'
pollUntil 10 "cursor not after the prompt" eval '[ "$(pane "#{cursor_x}")" = 1 ]'

text "input nofile"
keys Enter
waitFor "nofile not found!"

# F3 types the rest of the last line.
text "inp"
keys F3
waitForCount '^>input nofile$' 2
keys Enter
waitForCount '^nofile not found!$' 2

# Ins switches to overwrite and back to insert.
text "abcd"
keys Left Left IC
text "X"
waitForLine '^>abXd$'
keys Home IC
text "Y"
waitForLine '^>YabXd$'
keys Enter
waitFor "command?"

# Keys the line editor ignores leave nothing behind: function keys without macros, Up, Down, PgUp,
# PgDn, and Ctrl-Tab (a CSI u sequence with extended keys) with no window to visit.
text "x"
keys F1 F2 F4 F5 F6 F7 F8 F9 F10 Up Down PPage NPage C-Tab End
text "y"
waitForLine '^>xy$'
keys BSpace BSpace
waitForCount '^>$' 1

# A lone Esc discards the line; a character of code page 437 is typed and shown.
text "zz"
waitForLine '^>zz$'
keys Escape
waitForLine '^>zz\\$'
text "é"
waitForLine '^>é$'
keys BSpace
waitForCount '^>$' 1
text "q"
keys Enter
expectRestored
grep -q "exit status 0" "$WORK/status.txt" || fail "exit status: $(cat "$WORK/status.txt")"
