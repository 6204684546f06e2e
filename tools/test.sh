#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless,
# inside one Xvfb X server at 96 dots per inch. Exits with ctest's status.
#
# The script starts and ends that X server itself: Xvfb picks a free display number
# and says it on a pipe once it takes connections (-displayfd), -noreset keeps it from
# resetting each time its last test program leaves, and it is ended however the run
# ends. (xvfb-run's own clean-up now and then failed with its status 5 after a run
# whose tests had all passed, and left its server running.)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
bash tools/build.sh

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mossline-test.XXXXXX")
xvfb=
end_xvfb() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap end_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
    3>"$scratch/display" </dev/null >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
display=
read -r -t 60 display <"$scratch/display" || true
if [ -z "$display" ]; then
    echo "test.sh: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY

status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@" </dev/null || status=$?
exit "$status"
