# The state report in the 80 x 50 layout's 79-column command window: the stack line fills the row
# exactly, and the status line follows it on the next row, with no empty row between.
source "$(dirname "$0")/lib/tmux.bash" "$1"

cp "$E2E_DIR/../../examples/blink.hex" "$WORK/"
start 80 50 blink.hex
waitFor "── Command window ◄- -►"
waitForLine '^>$'
text "t"
keys Enter
waitForLine '^0001              0186  CLRF    06 *$'
report=$(screen | sed -n '/^>t$/,/^0001 /p')
expected="\
>t
stackdepth=0      max stackdepth=0    : 0000 0000 0000 0000 0000 0000 0000 0000
W=00  IP=0001  Status=38 (bank=1 NZ ND NC)  CONF=3ff2
000: 00 00 01 38 00 00 00 --  00 00 00 00 00 00 00 00      8
010: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00
0001              0186  CLRF    06"
[ "$(echo "$report" | sed 's/ *$//')" = "$expected" ] || fail "the report: $report"
text "q"
keys Enter
expectRestored
