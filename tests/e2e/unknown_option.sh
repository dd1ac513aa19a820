# On a terminal an unknown option is named on standard error with the hint to --help, before the
# screen is taken, and Kestrel ends with status 2.
source "$(dirname "$0")/lib/tmux.bash" "$1"

start 80 25 --frobnicate prog.hex
waitForFile "$WORK/status.txt"
grep -q "exit status 2" "$WORK/status.txt" || fail "exit status: $(cat "$WORK/status.txt")"
waitFor "kestrel ended"
screen | grep -qxF "kestrel: unknown option --frobnicate" || fail "no message"
screen | grep -qxF "Try kestrel --help for the options." || fail "no hint"
screen | grep -qF 'Use "H" for help.' && fail "the banner was shown"
expectRestored
