# SIGTERM in the middle of a batch run: what the software UART received so far reaches the
# --uart-out file, and without --uart-out the transcript on standard output, before the process
# ends. Paced to real time, the echo program sends back its 2400-byte input at 9600 baud (about
# 960 bytes a second, so some 2.5 s); the signal comes a second into the run, while fewer bytes have
# arrived than fill the UART's buffer, so without the flush on the signal nothing would be written.
source "$(dirname "$0")/lib/tmux.bash" "$1"
EXAMPLES=$(cd "$E2E_DIR/../../examples" && pwd)
cd "$WORK"

seq -w 1 600 > input.txt

# runAndTerminate ARGS...: runs the echo program with ARGS until a second after its run began
# (the echo of "g" reaches standard output when it starts), then sends SIGTERM.
runAndTerminate() {
    rm -f commands
    mkfifo commands
    "$KESTREL" --realtime --uart-in input.txt "$@" "$EXAMPLES/uart_echo.hex" < commands > out.txt 2> err.txt &
    local pid=$!
    exec 3> commands
    printf 'frequency 4M\nsoftuart b1 9600 8n1 b0 9600 8n1\ng\n' >&3
    pollUntil 20 "the run did not start" grep -qx '>g' out.txt
    sleep 1
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    exec 3>&-
    [ "$status" = 143 ] || fail "$*: exit status $status; $(tail -c 300 out.txt)"
}

# isStartOfInput FILE: FILE holds the start of the input, and not all of it.
isStartOfInput() {
    local size
    size=$(wc -c < "$1")
    [ "$size" -gt 0 ] || fail "$1 is empty"
    [ "$size" -lt "$(wc -c < input.txt)" ] || fail "$1 holds all of the input: the signal came too late"
    cmp -s "$1" <(head -c "$size" input.txt) || fail "$1 is not the start of the input"
}

runAndTerminate --uart-out received.txt
isStartOfInput received.txt
grep -qx '>g' out.txt || fail "the transcript lost its last command"

# What follows the echo of "g" is the received text, up to the signal: the text the user screen
# shows, and with --uart-out - the bytes as received.
for args in "" "--uart-out -"; do
    # shellcheck disable=SC2086
    runAndTerminate $args
    sed '1,/^>g$/d' out.txt > transcript.txt
    isStartOfInput transcript.txt
done

# In a terminal the --uart-out file gets its bytes too, and the terminal's restore still runs.
cp "$EXAMPLES/uart_echo.hex" "$WORK/"
start 80 25 --realtime --uart-in input.txt --uart-out terminal.txt uart_echo.hex
waitFor 'Use "H" for help.'
for line in "frequency 4M" "softuart b1 9600 8n1 b0 9600 8n1"; do
    text "$line"
    keys Enter
    waitForLine "^>$line\$"
done
text "g"
keys Enter
# The run's user screen shows the echoed lines (each scrolls away within a tenth of a second).
waitForLine '^[0-9]{3}$'
sleep 1
kill -TERM "$(kestrelPid)"
expectRestored
grep -q "exit status 143" "$WORK/status.txt" || fail "terminal: $(cat "$WORK/status.txt")"
isStartOfInput "$WORK/terminal.txt"
