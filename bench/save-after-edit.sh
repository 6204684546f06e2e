#!/usr/bin/env bash
# Save after one edit, through the window as a user does it, for Mossline and KWrite on
# the same file, one after the other, under a private Xvfb: the program opens a copy of
# FILE and goes idle; one key ("x") is typed at the start of the text and the program
# goes idle again (for 1.5 s); then Ctrl+S. The times are from Ctrl+S until the file on disk is the
# new one (its modification time changed and it holds one byte more) and until the
# program has gone idle again (its CPU time in /proc/PID/stat unchanged for 300 ms; the
# time of its last change counts). Medians of RUNS runs, on four cores and on two
# (taskset -c 0-3, -c 0,1, or the sets given with -c; "all" runs without taskset).
#
#   bench/save-after-edit.sh [-r RUNS] [-p PROGRAM] [-n DISPLAY] [-c "CPUS..."] FILE
#
# KWrite runs with a configuration folder of its own (bench/kwrite-env.sh). Needs Xvfb,
# xdotool and KWrite (apt-get install kwrite xdotool): KWrite only for the measurement.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
program="$repo/build/src/mossline"
display=()
cpu_sets="0-3 0,1"
while getopts "r:p:n:c:h" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    p) program=$OPTARG ;;
    n) display=(-n "$OPTARG") ;;
    c) cpu_sets=$OPTARG ;;
    *)
        sed -n '2,15p' "$0"
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
file=${1:?a file to save}

if [[ -z ${MOSSLINE_SAVE_IN_XVFB:-} ]]; then
    export MOSSLINE_SAVE_IN_XVFB=1
    exec xvfb-run "${display[@]:--a}" -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
        "$0" -r "$runs" -p "$program" -c "$cpu_sets" "$file"
fi

# shellcheck source=bench/kwrite-env.sh
source "$repo/bench/kwrite-env.sh"
# shellcheck source=bench/proc-watch.sh
source "$repo/bench/proc-watch.sh"
# The copy lives beside the original, on the same disk.
copy="$(dirname "$file")/save-after-edit-$$.txt"
trap 'rm -rf "$scratch" "$copy"' EXIT
size=$(stat -c %s "$file")

# One run of prog on cpus ("all", or a list for taskset); prints "written_s idle_s" or
# fails.
measure() {
    local prog=$1 cpus=$2 pid wid before start written="" idle now
    own_launch "$(mktemp -d -p "$scratch")" "$cpus" "$prog" "$copy"
    cp "$file" "$copy"
    "${launch[@]}" >/dev/null 2>&1 &
    pid=$!
    wid=$(window_of "$pid") || return 1
    wait_idle "$pid" 500 >/dev/null
    xdotool windowfocus --sync "$wid"
    xdotool key --clearmodifiers ctrl+Home
    xdotool type --delay 0 x
    # Long enough for what an editor does a while after an edit (Mossline's recovery
    # record, KWrite's swap file) to be done before the save, not counted in it.
    wait_idle "$pid" 1500 >/dev/null
    before=$(stat -c %Y.%y "$copy")
    start=$(now_us)
    xdotool key --clearmodifiers ctrl+s
    while [[ -z $written ]]; do
        now=$(now_us)
        if [[ $(stat -c %Y.%y "$copy" 2>/dev/null) != "$before" ]] &&
            (($(stat -c %s "$copy" 2>/dev/null || echo 0) == size + 1)); then
            written=$now
        fi
        ((now - start > 600000000)) && break
        sleep 0.002
    done
    read -r idle _ <<<"$(wait_idle "$pid" 300)" || idle=$written
    ((idle < written)) && idle=$written
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ -n $written ]] || return 1
    if ! cmp -s <(tail -c +2 "$copy") "$file" || [[ $(head -c 1 "$copy") != x ]]; then
        echo "save-after-edit: $prog did not save the file and the typed key" >&2
        return 1
    fi
    awk -v s="$start" -v w="$written" -v i="$idle" \
        'BEGIN { printf "%.3f %.3f\n", (w - s) / 1e6, (i - s) / 1e6 }'
}

echo "file: $file ($size bytes)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| program | cores | written s | idle s | load |\n|---|---|---|---|---|\n'
for cpus in $cpu_sets; do
    for prog in "$program" "$kwrite"; do
        repeat_measure "$prog" "$cpus" "$runs"
        printf '| %s | %s | %s | %s | %s |\n' "$(basename "$prog")" "$cpus" \
            "$(results_median 1)" "$(results_median 2)" \
            "$(cut -d' ' -f1 /proc/loadavg)"
    done
done
