# The terminal is given back as it was found when kestrel quits and when it is killed or crashes.
source "$(dirname "$0")/lib/tmux.bash" "$1"

start 80 25
waitFor 'Use "H" for help.'
[ "$(pane '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
text "quit"
keys Enter
expectRestored
grep -q "exit status 0" "$WORK/status.txt" || fail "exit status: $(cat "$WORK/status.txt")"

# Every signal whose default action ends the process.
for signal in SEGV TERM ABRT HUP USR1 USR2 ALRM VTALRM PROF XCPU PIPE SYS TRAP RTMIN; do
    restart
    start 80 25
    waitFor 'Use "H" for help.'
    kill -s "$signal" "$(kestrelPid)"
    expectRestored
    code=$((128 + $(kill -l "$signal")))
    grep -q "exit status $code" "$WORK/status.txt" || fail "after SIG$signal: $(cat "$WORK/status.txt")"
done
