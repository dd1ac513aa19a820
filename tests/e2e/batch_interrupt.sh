# In batch mode SIGINT (Ctrl-C) during a run command stops that command, whenever it comes: in a
# run, between the steps of a trace or the iterations of a checkpoint. The queued commands then
# run. Outside a run command it ends Kestrel as it ends any program.
set -euo pipefail
# Job control: a background job of a script would otherwise start with SIGINT ignored.
set -m
KESTREL=$(realpath "$1")
FIXTURES=$(cd "$(dirname "$0")/fixtures" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
cp "$FIXTURES/endless_loop.hex" .

fail() {
    echo "FAIL: $*" >&2
    tail -5 out.txt >&2 || true
    exit 1
}

# waitUntil MESSAGE COMMAND...: runs COMMAND every 25 ms until it succeeds; fails with MESSAGE
# after 20 s.
waitUntil() {
    local message=$1 deadline=$((SECONDS + 20))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "$message"
        sleep 0.025
    done
}

# interruptDuring LINES [REGEX N]: runs the command lines, the last a run command, then "calc 1" on
# the endless loop; sends SIGINT once the run command has begun (its echo reaches the file when it
# starts: the output is flushed as it begins) and, given REGEX, once N lines of its output match
# it. Expects the rest to run and Kestrel to end normally.
interruptDuring() {
    printf '%s\ncalc 1\n' "$1" > in.txt
    "$KESTREL" endless_loop.hex < in.txt > out.txt 2> err.txt &
    local pid=$! echo=">${1##*$'\n'}"
    waitUntil "$echo: did not start" grep -qxF -- "$echo" out.txt
    # The polled command sees these locals: bash scopes them dynamically.
    local want=${2:-} count=${3:-0}
    waitUntil "$echo: not $count lines matching /$want/" eval '[ "$(grep -cE -- "${want:-.}" out.txt || true)" -ge "$count" ]'
    kill -INT "$pid"
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "$1: exit status $status"
    grep -qx '>calc 1' out.txt || fail "$1: the next command did not run"
    [ "$(tail -2 out.txt)" = "$(printf '0001\n>')" ] || fail "$1: the session did not end after it"
}

interruptDuring "trace ffff" '^stackdepth=' 3
# ffff steps would print about 300 000 lines.
[ "$(wc -l < out.txt)" -lt 200000 ] || fail "the trace was not stopped"

# The log is open, so checkpoint iterates; every iteration stops at once on its breakpoint at 0.
interruptDuring "$(printf 'output log.txt\ncheckpoint 0;r')" '^Breakpoint: Memory$' 3
[ "$(grep -c '^Breakpoint: Memory$' out.txt)" -gt 2 ] || fail "checkpoint did not iterate"

# A run without a limit ends on the interrupt with its stop report.
interruptDuring "go"
grep -qx 'Breakpoint: Keypress' out.txt || fail "go: no stop report"

# Between commands SIGINT ends Kestrel.
mkfifo slow
"$KESTREL" < slow > out.txt &
pid=$!
exec 3> slow
for _ in $(seq 200); do grep -q 'for help' out.txt && break; sleep 0.025; done
kill -INT "$pid"
status=0
wait "$pid" || status=$?
exec 3>&-
[ "$status" = 130 ] || fail "idle: exit status $status"
