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

# interruptDuring LINES: runs the command lines, the last a run command, then "calc 1" on the
# endless loop; sends SIGINT once the run command has begun (its echo reaches the file when it
# starts), and expects the rest to run and Kestrel to end normally.
interruptDuring() {
    printf '%s\ncalc 1\n' "$1" > in.txt
    "$KESTREL" endless_loop.hex < in.txt > out.txt 2> err.txt &
    local pid=$! echo=">${1##*$'\n'}"
    for _ in $(seq 400); do
        grep -qxF -- "$echo" out.txt && break
        sleep 0.025
    done
    grep -qxF -- "$echo" out.txt || fail "$echo: did not start"
    sleep 0.2
    kill -INT "$pid"
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "$1: exit status $status"
    grep -qx '>calc 1' out.txt || fail "$1: the next command did not run"
    [ "$(tail -2 out.txt)" = "$(printf '0001\n>')" ] || fail "$1: the session did not end after it"
}

interruptDuring "trace ffff"
# ffff steps would print about 300 000 lines.
[ "$(wc -l < out.txt)" -lt 200000 ] || fail "the trace was not stopped"

# The log is open, so checkpoint iterates; every iteration stops at once on its breakpoint at 0.
interruptDuring "$(printf 'output log.txt\ncheckpoint 0;r')"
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
