# A recording cut off by SIGTERM is a whole VCD file: the records gathered since the last write
# reach it before the process ends, in batch mode and in a terminal (whose restore still runs).
# Paced to real time, the blink example changes RB0 about 405 times a second: some 1200 changes in
# the 3 s the test lets it run, four times the 300 it asks for, so a slow start still passes, and
# far too few to fill the recorder's buffer, so without the flush on the signal the file would
# hold the header alone.
source "$(dirname "$0")/lib/tmux.bash" "$1"
EXAMPLES=$(cd "$E2E_DIR/../../examples" && pwd)

# checkRecording FILE: ends after a whole line, and RB0 ("G") changed at least 300 times after
# the initial values, every change 12 345 cycles (2 469 000 ns at 20 MHz) after the one before.
checkRecording() {
    local file=$1
    [ -s "$file" ] || fail "$file is empty"
    [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] || fail "$file does not end after a whole line"
    awk '/^\$dumpvars/ { initial = 1 } /^\$end/ { initial = 0 } /^#/ { t = substr($0, 2) }
         /^[01]G$/ && !initial { if (n++ && t - last != 2469000) bad++; last = t }
         END { if (n < 300 || bad) { print n " changes, " bad " apart by other times"; exit 1 } }' "$file" ||
        fail "$file: RB0 changes"
    if command -v sigrok-cli >/dev/null; then
        local changes
        changes=$(sigrok-cli -I vcd:downsample=1000 -i "$file" -O vcd 2>&1 | grep -c "^#[0-9]* [01]'$" || true)
        [ "$changes" -ge 300 ] || fail "sigrok-cli read $changes changes of RB0 in $file"
    else
        echo "sigrok-cli is not installed: $file is checked without it"
    fi
}

# Batch mode: the commands come from a pipe that stays open.
cd "$WORK"
mkfifo commands
"$KESTREL" --realtime --vcd batch.vcd "$EXAMPLES/blink.hex" < commands > out.txt 2>&1 &
pid=$!
exec 3> commands
echo go >&3
pollUntil 10 "the run did not start" grep -qx '>go' out.txt
sleep 3
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
exec 3>&-
[ "$status" = 143 ] || fail "batch: exit status $status"
checkRecording batch.vcd

# In a terminal.
start 80 25 --realtime --vcd terminal.vcd "$EXAMPLES/blink.hex"
waitFor 'Use "H" for help.'
text "go"
keys Enter
sleep 3
kill -TERM "$(kestrelPid)"
expectRestored
grep -q "exit status 143" "$WORK/status.txt" || fail "terminal: $(cat "$WORK/status.txt")"
checkRecording "$WORK/terminal.vcd"
