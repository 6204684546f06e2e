#!/usr/bin/env bash
# The first screen of a file, for Mossline and KWrite one after the other, under a private
# Xvfb: the seconds from launch until the window shows the first screen of FILE as it
# looks once the whole file is loaded, and until one turn of the mouse wheel over it has
# scrolled it (whatever else is still loading meanwhile). Medians of RUNS runs (3 by
# default), on four cores and on two (taskset -c 0-3, -c 0,1; the program alone is
# pinned, Xvfb and the probe that reads the screen are not).
#
#   bench/first-screen.sh [-r RUNS] [-p PROGRAM] [-c "CPUS..."] [-t TIMEOUT_S] FILE
#
# What counts as the first screen is learnt in a run of its own before the measured
# ones: the program opens FILE and goes idle, and a fingerprint is taken of a band across
# the middle of its window (40 to 75 % of its height, 10 to 80 % of its width: text
# only, away from the caret on the first line, the scroll bar, the tool bar and the
# status bar). The probe (build/bench/screen_probe, found beside PROGRAM's build) reads
# the screen every 3 ms. KWrite runs with a configuration folder of its own
# (bench/kwrite-env.sh). Needs Xvfb, xdotool and KWrite (KWrite only for the measurement).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=3
program="$repo/build/src/mossline"
cpu_sets="0-3 0,1"
timeout_s=120
while getopts "r:p:c:t:h" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    p) program=$OPTARG ;;
    c) cpu_sets=$OPTARG ;;
    t) timeout_s=$OPTARG ;;
    *)
        sed -n '2,17p' "$0"
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
file=${1:?a file to open}
program=$(realpath "$program")
probe="$(dirname "$program")/../bench/screen_probe"
[[ -x $probe ]] || {
    echo "first-screen: no screen_probe at $probe (build the bench folder)" >&2
    exit 1
}

if [[ -z ${MOSSLINE_FIRST_SCREEN_IN_XVFB:-} ]]; then
    export MOSSLINE_FIRST_SCREEN_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
        "$0" -r "$runs" -p "$program" -c "$cpu_sets" -t "$timeout_s" "$file"
fi

# shellcheck source=bench/kwrite-env.sh
source "$repo/bench/kwrite-env.sh"
# shellcheck source=bench/proc-watch.sh
source "$repo/bench/proc-watch.sh"
cat "$file" >/dev/null # every run reads it from the page cache alike
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"

# Opens the file until idle and prints "x y w h fingerprint" of the band.
learn() {
    local prog=$1 cpus=$2 pid wid x y w h band
    own_launch "$(mktemp -d -p "$scratch")" "$cpus" "$prog" "$file"
    "${launch[@]}" >/dev/null 2>&1 &
    pid=$!
    wid=$(window_of "$pid") || return 1
    wait_idle "$pid" 1000 >/dev/null || return 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    x=$((X + WIDTH / 10))
    y=$((Y + HEIGHT * 40 / 100))
    w=$((WIDTH * 70 / 100))
    h=$((HEIGHT * 35 / 100))
    band="$x $y $w $h"
    # shellcheck disable=SC2086 # the band is four numbers
    echo "$band $("$probe" hash $band)"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

echo "file: $file ($(stat -c %s "$file") bytes)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| program | cores | first screen s | scrolled s | runs | load |\n|---|---|---|---|---|---|\n'
for cpus in $cpu_sets; do
    for prog in "$program" "$kwrite"; do
        read -r x y w h print <<<"$(learn "$prog" "$cpus" || true)"
        [[ -n $print ]] || {
            echo "first-screen: $prog did not open $file" >&2
            continue
        }
        echo "  $(basename "$prog") $cpus: band ${w}x${h}+${x}+${y}" >&2
        results=()
        for ((i = 1; i <= runs; i++)); do
            own_launch "$(mktemp -d -p "$scratch")" "$cpus" "$prog" "$file"
            r=$("$probe" watch "$x" "$y" "$w" "$h" "$print" "$timeout_s" -- "${launch[@]}") || true
            echo "  $(basename "$prog") $cpus run $i: $r" >&2
            [[ $r == *-* ]] || results+=("$r")
        done
        shown=$(results_median 1)
        scrolled=$(results_median 2)
        printf '| %s | %s | %s | %s | %s of %s | %s |\n' "$(basename "$prog")" "$cpus" \
            "${shown:--}" "${scrolled:--}" "${#results[@]}" "$runs" "$(cut -d' ' -f1 /proc/loadavg)"
    done
done
