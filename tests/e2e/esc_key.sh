# Esc and the keys after it arriving in one read (pasted, typed fast, batched by a link) are all
# keys: Esc cancels the line and the rest is typed on the next one.
source "$(dirname "$0")/lib/tmux.bash" "$1"

start 80 25
waitFor 'Use "H" for help.'
text "calc 1"
waitForLine '^>calc 1$'
# One write: Esc, then "calc 2".
bytes 1b 63 61 6c 63 20 32
waitForLine '^>calc 1\\$'
waitForLine '^>calc 2$'
keys Enter
waitForLine '^0002$'
text "q"
keys Enter
expectRestored
