# Keys typed during a run reach the program through the software UART: the echo example sends
# them back, and --uart-out records what it sent.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/../../examples/uart_echo.hex" "$WORK/"
start 80 25 --uart-out out.txt uart_echo.hex
waitFor 'Use "H" for help.'
waitForLine '^>$'
# The example is written for a 4 MHz clock.
text "frequency 4M"
keys Enter
waitForLine '^>frequency 4M$'
text "softuart b1 9600 8n1 b0 9600 8n1"
keys Enter
waitForLine '^>softuart b1 9600 8n1 b0 9600 8n1$'
text "g"
keys Enter
# Keys typed before the run has begun would go to the command line. The run shows the user screen
# in the command window's place: the banner goes when it has begun.
waitGone 'Use "H" for help.'
text "Hi there"
# The program's echo appears on the user screen while it runs.
waitForLine '^Hi there$'

# The file is brought up to date when the run stops.
stopRunWithCtrlC
waitForLine '^stopw: ic='
[ "$(cat "$WORK/out.txt")" = "Hi there" ] || fail "the program sent \"$(cat "$WORK/out.txt")\""
keys Escape
# view shows the user screen until a key is pressed; view p the port pin display.
waitForLine '^>$'
text "view"
keys Enter
waitForLine '^Hi there$'
waitGone 'Breakpoint: Keypress'
keys Enter
waitFor 'Breakpoint: Keypress'
text "view p"
keys Enter
waitForLine '^      B  I-   I-   I-   I-   I-   I-   O\+   I\+$'
keys Enter
waitForLine '^>view p$'
text "q"
keys Enter
expectRestored
