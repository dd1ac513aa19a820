# A change of the terminal's size repaints the screen whole; the console keeps working.
source "$(dirname "$0")/lib/tmux.bash" "$1"

start 80 25
waitFor 'Use "H" for help.'
waitFor "picfiles, cycle by cycle."
"${T[@]}" resize-window -x 60 -y 20
waitForLine '^Runs PIC16F84A programs from Intel HEX, COD and picfiles, cy$'
"${T[@]}" resize-window -x 132 -y 50
waitFor "picfiles, cycle by cycle."
[ "$(screen | sed -n 1p)" = "Kestrel 16F84A simulator and debugger, version 0.1.0" ] || fail "first row"
text "input nofile"
keys Enter
waitFor "nofile not found!"
text "q"
keys Enter
expectRestored
