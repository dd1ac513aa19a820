# A run of an endless loop stops on Ctrl-C in a terminal without key release events.
source "$(dirname "$0")/../lib/tmux.bash" "$1"

start 80 25 "$E2E_DIR/fixtures/endless_loop.hex"
waitFor 'Use "H" for help.'
waitForLine '^>$'
text "g"
keys Enter
waitForLine '^>g$'
# Ctrl-C before the run has started would be typed at the prompt, so it is sent until the stop shows.
deadline=$((SECONDS + 10))
until screen | grep -qF "Keypress"; do
    [ $SECONDS -lt $deadline ] || fail "the run did not stop"
    keys C-c
    sleep 0.2
done
waitForLine '^>'
text "q"
keys Enter
expectRestored
