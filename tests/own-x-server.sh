#!/usr/bin/env bash
# Runs a test program in an X server of its own. The clipboard and the primary selection
# belong to the whole server: a test that reads back what it put there, or pastes with the
# middle button, gets another test's text when the two share a server, since any window
# that selects text with the mouse or the keys takes the selection.
# Usage: own-x-server.sh PROGRAM [ARGUMENTS…]
set -uo pipefail
scratch=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    3>"$scratch/display" >"$scratch/log" 2>&1 &
server=$!
if ! read -r -t 20 number <"$scratch/display"; then
    echo "own-x-server.sh: Xvfb did not start:" >&2
    cat "$scratch/log" >&2
    exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
"$@"
