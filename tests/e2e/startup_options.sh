# On a terminal a bad start-up option is reported on standard error before the screen is taken, so
# that it stays to be read, and Kestrel ends with status 2.
source "$(dirname "$0")/lib/tmux.bash" "$1"

start 80 25 --max-run-seconds 1.5 prog.hex
waitForFile "$WORK/status.txt"
grep -q "exit status 2" "$WORK/status.txt" || fail "exit status: $(cat "$WORK/status.txt")"
waitFor "kestrel ended"
screen | grep -qxF "kestrel: --max-run-seconds needs a number of seconds from 1 to 1000000" || fail "no message"
screen | grep -qF 'Use "H" for help.' && fail "the banner was shown"
expectRestored
