# Ctrl-Z at the prompt suspends Kestrel with the terminal given back to the shell; fg takes it over
# again (raw mode, the alternate screen, everything repainted). The same after a SIGSTOP, which no
# program sees coming.
source "$(dirname "$0")/lib/tmux.bash" "$1"

# An interactive shell with job control, so that fg exists.
"${T[@]}" new-session -d -x 80 -y 25 "cd '$WORK' && PS1='shell$ ' bash --norc --noprofile -i"
waitFor 'shell$'
# The job writes its process id, then becomes kestrel.
text "bash -c 'echo \$\$ > kestrel.pid; exec \"\$0\"' '$KESTREL'"
keys Enter
waitFor 'Use "H" for help.'
pid=$(kestrelPid)

# suspendAndResume [seen]: seen, the stop was Kestrel's own and the shell has the main screen.
suspendAndResume() {
    waitFor "Stopped"
    if [ "${1:-}" = seen ]; then
        [ "$(pane '#{alternate_on}')" = 0 ] || fail "stopped on the alternate screen"
        [ "$(pane '#{cursor_flag}')" = 1 ] || fail "cursor left hidden under the shell"
    fi
    keys C-l
    waitGone "Stopped"
    text "fg"
    keys Enter
    waitFor 'Use "H" for help.'
    [ "$(pane '#{alternate_on}')" = 1 ] || fail "not back on the alternate screen"
}

text "calc 1"
waitForLine '^>calc 1$'
keys C-z
suspendAndResume seen
# The line being typed is there again, and the editor has its keys: raw mode is back.
waitForLine '^>calc 1$'
text "+2"
keys Enter
waitForLine '^0003$'

# SIGSTOP leaves the screen as it was; the continue still takes the terminal over again.
kill -STOP "$pid"
suspendAndResume
text "calc 4"
keys Enter
waitForLine '^0004$'

text "q"
keys Enter
waitFor 'shell$'
[ "$(pane '#{alternate_on}')" = 0 ] || fail "still on the alternate screen after quit"
