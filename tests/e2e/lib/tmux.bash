# Helpers for end-to-end tests of kestrel in a real terminal: a private tmux server, one pane of a
# fixed size running the binary, keys sent with send-keys and the screen read with capture-pane.
# Source it with the kestrel binary as $1.
set -euo pipefail
unset TMUX

if ! command -v tmux >/dev/null; then
    echo "tmux is not installed" >&2
    exit 1
fi

KESTREL=$(realpath "$1")
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WORK=$(mktemp -d)
# The line editor keeps its history in the state directory: the test's own, not the user's.
export XDG_STATE_HOME="$WORK/state"
# The socket is named for the work directory, which no other test has while this one runs.
SOCKET="kestrel-e2e-${WORK##*/}"
T=(tmux -L "$SOCKET" -f "$WORK/tmux.conf")
# Ctrl-Tab and Shift-Esc reach the program as CSI u sequences.
echo "set -s extended-keys always" > "$WORK/tmux.conf"
echo "set -g remain-on-exit on" >> "$WORK/tmux.conf"

cleanup() {
    "${T[@]}" kill-server 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    screen >&2 || true
    exit 1
}

# start COLUMNS ROWS [ARGS...]: runs kestrel in a fresh pane, in $WORK, from a shell that records the
# terminal settings before and after it and its exit status.
start() {
    local columns=$1 rows=$2
    shift 2
    local args=""
    for a in "$@"; do args+=" '$a'"; done
    cat > "$WORK/run.sh" <<SCRIPT
cd '$WORK'
stty -g > before.stty
bash -c 'echo \$\$ > kestrel.pid; exec "\$0" "\$@"' '$KESTREL'$args
echo "exit status \$?" > status.txt
stty -g > after.stty
echo "kestrel ended"
exec sleep 600
SCRIPT
    "${T[@]}" new-session -d -x "$columns" -y "$rows" "bash --norc --noprofile $WORK/run.sh"
}

screen() { "${T[@]}" capture-pane -p; }
screenWithColours() { "${T[@]}" capture-pane -p -e; }
keys() { "${T[@]}" send-keys "$@"; }
text() { "${T[@]}" send-keys -l "$1"; }
bytes() { "${T[@]}" send-keys -H "$@"; }
pane() { "${T[@]}" display -p "$1"; }
kestrelPid() {
    waitForFile "$WORK/kestrel.pid"
    cat "$WORK/kestrel.pid"
}

# pollUntil SECONDS MESSAGE COMMAND...: runs COMMAND every 50 ms until it succeeds; fails with
# MESSAGE when SECONDS pass first.
pollUntil() {
    local seconds=$1 message=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "$message after ${seconds}s"
        sleep 0.05
    done
}

# stopRunWithCtrlC: presses Ctrl-C every 200 ms until the run reports its stop by a key, for at
# most 10 s. A Ctrl-C that arrives after the stop cancels the prompt's empty line, as the Esc
# callers press before typing a command does.
stopRunWithCtrlC() {
    local deadline=$((SECONDS + 10))
    until screen | grep -qF "Breakpoint: Keypress"; do
        [ $SECONDS -lt $deadline ] || fail "the run did not stop"
        keys C-c
        sleep 0.2
    done
}

# waitFor TEXT [SECONDS]: polls the screen until TEXT is on it.
# (The polled commands see the callers' locals: bash scopes them dynamically.)
waitFor() {
    local want=$1
    pollUntil "${2:-10}" "no \"$want\" on the screen" eval 'screen | grep -qF -- "$want"'
}

# waitForLine REGEX [SECONDS]: polls the screen until a line matches the extended regular expression.
waitForLine() {
    local want=$1
    pollUntil "${2:-10}" "no line matching /$want/ on the screen" eval 'screen | grep -qE -- "$want"'
}

# waitForFile PATH [SECONDS]
waitForFile() {
    pollUntil "${2:-10}" "$1 was not written" test -s "$1"
}

# The terminal is as it was: settings, main screen, cursor shown. The shell's line after kestrel
# comes through the terminal behind what kestrel wrote last: once tmux shows it, it has taken in
# kestrel's restore too.
expectRestored() {
    waitForFile "$WORK/after.stty"
    cmp -s "$WORK/before.stty" "$WORK/after.stty" ||
        fail "terminal settings changed: $(cat "$WORK/before.stty") -> $(cat "$WORK/after.stty")"
    waitFor "kestrel ended"
    [ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
    [ "$(pane '#{cursor_flag}')" = 1 ] || fail "cursor left hidden"
}

# waitForCount REGEX N [SECONDS]: polls until exactly N lines match.
waitForCount() {
    local want=$1 count=$2
    pollUntil "${3:-10}" "not $count lines matching /$want/" eval '[ "$(screen | grep -cE -- "$want" || true)" = "$count" ]'
}

# Ends the tmux server and forgets the last run, for a test that starts kestrel again. The next
# server gets a socket of its own: one started on the socket of a server still shutting down
# exits at once ("server exited unexpectedly").
RESTARTS=0
restart() {
    "${T[@]}" kill-server 2>/dev/null || true
    RESTARTS=$((RESTARTS + 1))
    SOCKET="kestrel-e2e-${WORK##*/}-$RESTARTS"
    T=(tmux -L "$SOCKET" -f "$WORK/tmux.conf")
    rm -f "$WORK"/*.stty "$WORK/status.txt" "$WORK/kestrel.pid"
}

# waitForCursor ROW,COLUMN [SECONDS]: polls until the cursor is there (0,0 is the top left); a
# frame may reach the screen in pieces, the cursor's move at its end.
waitForCursor() {
    local want=$1
    pollUntil "${2:-10}" "cursor not at $want" eval '[ "$(pane "#{cursor_y},#{cursor_x}")" = "$want" ]'
}

# waitGone TEXT [SECONDS]: polls the screen until TEXT is no longer on it.
waitGone() {
    local gone=$1
    pollUntil "${2:-10}" "\"$gone\" still on the screen" eval '! screen | grep -qF -- "$gone"'
}
