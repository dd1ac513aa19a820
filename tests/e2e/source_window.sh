# The source in the full-screen layout of a real terminal: showsource and S in the focused
# disassembly window switch it, the program counter's line in reverse video, a breakpoint's line
# marked, the file's name in the frame, and the where window's source positions.
source "$(dirname "$0")/lib/tmux.bash" "$1"

for name in main.cod main.asm chip.inc sub.inc; do
    cp "$E2E_DIR/../fixtures/cod/source/$name" "$WORK/"
done
reverse=$'\e[30m\e[47m'

start 132 50 main.cod
waitFor "┼─ Disassembly ─"
waitFor "│-> 0000 start        3003  MOVLW   03"

text "b main.asm:23"
keys Enter
text "showsource on"
keys Enter
waitFor "Source in the disassembly window: ON"
waitFor "┼─ main.asm ─"
waitForLine '│->    18          movlw   3$'
waitForLine '│  \*   23          decfsz  count, F$'
# The program counter's line in reverse video.
pollUntil 5 "the program counter's line is not in reverse video" \
    eval 'screenWithColours | grep -F -- "->    18" | grep -qF "$reverse"'

# Into the subroutine: its file in the frame, the where window with the call's position.
text "g main.asm:22"
keys Enter
# Keys typed while a run lasts are the run's: step waits for the stop.
waitFor "IP=0004"
text "step"
keys Enter
waitFor "┼─ sub.inc ─"
waitForLine '│->     3          movf    count, W$'
waitForLine 'CALL    00a main.asm:22$'

# Ctrl-Tab to the disassembly window (after registers and where); S shows the disassembly again.
keys C-Tab
keys C-Tab
keys C-Tab
waitFor "┼─ sub.inc ↑↓ PgUp PgDn Home End S C <Ctrl-Tab>─"
keys S
waitFor "┼─ Disassembly ↑↓ PgUp PgDn Home End S C <Ctrl-Tab>─"
waitFor "│-> 000a sub_add_to_ac080c  MOVF    count,W"
keys S
waitFor "┼─ sub.inc ↑↓"
keys C-Tab
waitGone "sub.inc ↑"
text "quit"
keys Enter
expectRestored
grep -q "exit status 0" "$WORK/status.txt" || fail "exit status: $(cat "$WORK/status.txt")"
