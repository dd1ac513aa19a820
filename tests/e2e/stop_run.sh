# A run of an endless loop stops on Ctrl-C in a terminal without key release events; so does a
# trace.
source "$(dirname "$0")/lib/tmux.bash" "$1"

# The program is copied into the pane's directory and named relative to it.
cp "$E2E_DIR/fixtures/endless_loop.hex" "$WORK/"
start 80 25 endless_loop.hex
waitFor 'Use "H" for help.'
waitForLine '^>$'
text "g"
keys Enter
waitForLine '^>g$'
# A Ctrl-C that comes before the run has begun cancels the next prompt's line instead, so it is
# sent again until the run stops; the extra ones and the Esc each cancel an empty line.
deadline=$((SECONDS + 10))
until screen | grep -qF "Breakpoint: Keypress"; do
    [ $SECONDS -lt $deadline ] || fail "the run did not stop"
    keys C-c
    for i in $(seq 20); do
        screen | grep -qF "Breakpoint: Keypress" && break
        sleep 0.05
    done
done
waitForLine '^stopw: ic='
keys Escape
waitForLine '^>.*\\$'

# One Ctrl-C ends a long trace, whether it comes during a step or between two.
text "trace ffff"
keys Enter
waitForLine '^stackdepth='
keys C-c
waitForLine '^>$'
text "calc 1"
keys Enter
waitForLine '^0001$'
text "q"
keys Enter
expectRestored
