# A function key mapped as a switch on RB0 changes the port pin display while a program runs: in
# the plain console after "ports on", and in the ports window of the 132-column layout.
source "$(dirname "$0")/lib/tmux.bash" "$1"

# Stops the run (a Ctrl-C before the run took it cancels a line at the prompt; Esc makes sure),
# then ends kestrel.
stopAndQuit() {
    stopRunWithCtrlC
    keys Escape
    text "q"
    keys Enter
    expectRestored
}

cp "$E2E_DIR/fixtures/endless_loop.hex" "$WORK/"
start 80 25 endless_loop.hex
waitFor 'Use "H" for help.'
waitForLine '^>$'
text "keys F1=TB0"
keys Enter
waitForLine '^>keys F1=TB0$'
text "ports on"
keys Enter
waitFor "show port I/O status ON"
text "g"
keys Enter
# Port B's row of the display (screen row 12): RB0 is the last pin, an input reading low.
portB() { screen | sed -n 13p; }
pollUntil 10 "RB0 not shown low during the run" eval 'portB | grep -qE "^.{6}B  (I-   ){7}I-"'
keys F1
pollUntil 10 "F1 did not raise RB0 on the display" eval 'portB | grep -qE "^.{6}B  (I-   ){7}I\+"'
screen | sed -n 14p | grep -qE "FFFF *$" || fail "RB0's level is not shown as FFFF"
keys F1
pollUntil 10 "the second F1 did not lower RB0" eval 'portB | grep -qE "^.{6}B  (I-   ){7}I-"'
stopAndQuit

# The wide layout shows the ports window without "ports on", at the prompt as well: the program
# turns RB7 to an output at once, which tells that the run has begun (an F1 before it would type
# macro F1 at the prompt instead).
cp "$E2E_DIR/fixtures/rb7_output_loop.hex" "$WORK/"
restart
start 132 50 rb7_output_loop.hex
waitFor 'Use "H" for help.'
text "keys F1=TB0"
keys Enter
waitFor ">keys F1=TB0"
portsB() { screen | grep -E "│ +B  " | head -1; }
pollUntil 10 "no port B row in the ports window" eval 'portsB | grep -qE "B  (I-   ){7}I-"'
text "g"
keys Enter
pollUntil 10 "RB7 not turned to an output by the run" eval 'portsB | grep -qE "B  O-   (I-   ){6}I-"'
keys F1
pollUntil 10 "F1 did not raise RB0 in the ports window" eval 'portsB | grep -qE "B  O-   (I-   ){6}I\+"'
stopAndQuit
