#!/usr/bin/env bash
# Steady typing through the window, for Mossline and KWrite on the same file, one after
# the other, under a private Xvfb: the program opens a copy of FILE (an empty file when
# none is given) and goes idle; the caret goes to the start of the text (Ctrl+Home, or
# Ctrl+End with -e); then KEYS digits are typed with xdotool twice: at once, as fast as
# the X server takes them ("flood": from the first key until the program is idle again,
# a key), and then one every PACE ms ("paced": the program's CPU time a key, user +
# system of all its threads, until it is idle again; the clock ticks of /proc, 10 ms,
# spread over the keys). The table also gives how fast xdotool sent the flood, the floor
# of the first figure. Each run ends with Ctrl+S and a check that the file on disk holds
# every key typed. Medians of RUNS runs, on four cores and on two (taskset -c 0-3,
# -c 0,1; the program alone is pinned), and Mossline's figures over KWrite's.
#
#   bench/typing-side-by-side.sh [-r RUNS] [-k KEYS] [-d PACE_MS] [-e] [-p PROGRAM]
#                                [-c "CPUS..."] [FILE]
#
# Digits, because they start no word the file holds: KWrite's completion list stays
# shut. KWrite runs with a configuration folder of its own (bench/kwrite-env.sh). Needs
# Xvfb, xdotool and KWrite (apt-get install kwrite xdotool): KWrite only for the
# measurement.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
keys=300
pace=10
where=ctrl+Home
program="$repo/build/src/mossline"
cpu_sets="0-3 0,1"
while getopts "r:k:d:ep:c:h" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    k) keys=$OPTARG ;;
    d) pace=$OPTARG ;;
    e) where=ctrl+End ;;
    p) program=$OPTARG ;;
    c) cpu_sets=$OPTARG ;;
    *)
        sed -n '2,20p' "$0"
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
file=${1:-}

if [[ -z ${MOSSLINE_TYPING_IN_XVFB:-} ]]; then
    export MOSSLINE_TYPING_IN_XVFB=1
    args=(-r "$runs" -k "$keys" -d "$pace" -p "$program" -c "$cpu_sets")
    [[ $where == ctrl+End ]] && args+=(-e)
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" "$0" "${args[@]}" ${file:+"$file"}
fi

# shellcheck source=bench/kwrite-env.sh
source "$repo/bench/kwrite-env.sh"
# shellcheck source=bench/proc-watch.sh
source "$repo/bench/proc-watch.sh"
empty=""
if [[ -z $file ]]; then
    empty="$scratch/empty.txt"
    : >"$empty"
    file=$empty
fi
# The copy lives beside the original, on the same disk.
copy="$(dirname "$file")/typing-$$.txt"
trap 'rm -rf "$scratch" "$copy"' EXIT
size=$(stat -c %s "$file")
cat "$file" >/dev/null # every run reads it from the page cache alike

text=$(printf '0123456789%.0s' $(seq $(((keys + 9) / 10))))
text=${text:0:keys}

saved_all() { # the size on disk: every key typed twice over, and perhaps a line end
    (($1 == size + 2 * keys)) || { (($1 == size + 2 * keys + 1)) && [[ $(tail -c 1 "$copy") == "" ]]; }
}

# One run of prog on cpus; prints "flood_ms_a_key paced_cpu_ms_a_key sent_ms_a_key" (the
# last, how fast xdotool sent the flood: the floor of the first) or fails.
measure() {
    local prog=$1 cpus=$2 pid wid start s0 sent c0 when ticks flood paced
    own_launch "$(mktemp -d -p "$scratch")" "$cpus" "$prog" "$copy"
    cp "$file" "$copy"
    "${launch[@]}" >/dev/null 2>&1 &
    pid=$!
    wid=$(window_of "$pid") || return 1
    wait_idle "$pid" 500 >/dev/null || return 1
    xdotool windowfocus --sync "$wid"
    xdotool key --clearmodifiers "$where"
    wait_idle "$pid" 1500 >/dev/null || return 1

    s0=$(now_us)
    xdotool type --delay 0 "$text"
    sent=$(now_us)
    read -r when ticks <<<"$(wait_idle "$pid" 300)" || return 1
    ((when < s0)) && when=$s0
    ((when < sent)) && when=$sent
    flood=$(awk -v a="$s0" -v b="$when" -v n="$keys" 'BEGIN { printf "%.3f", (b - a) / 1e3 / n }')
    sent=$(awk -v a="$s0" -v b="$sent" -v n="$keys" 'BEGIN { printf "%.3f", (b - a) / 1e3 / n }')
    # What an editor does a while after edits (a recovery record, a swap file) is done
    # before the paced keys start, and not counted in them.
    wait_idle "$pid" 1500 >/dev/null || return 1

    c0=$(cpu_ticks "$pid") || return 1
    xdotool type --delay "$pace" "$text"
    read -r when ticks <<<"$(wait_idle "$pid" 300)" || return 1
    paced=$(awk -v a="$c0" -v b="$ticks" -v hz="$ticks_per_s" -v n="$keys" \
        'BEGIN { printf "%.3f", (b - a) * 1e3 / hz / n }')

    local before
    before=$(stat -c %Y.%y "$copy")
    xdotool key --clearmodifiers ctrl+s
    start=$(now_us)
    # KWrite ends a file that has no line end at its end with one when it saves.
    until [[ $(stat -c %Y.%y "$copy") != "$before" ]] && saved_all "$(stat -c %s "$copy")"; do
        if (($(now_us) - start > 600000000)); then
            echo "typing: $(basename "$prog") did not save the keys typed" >&2
            kill "$pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.02
    done
    wait_idle "$pid" 300 >/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$flood $paced $sent"
}

echo "file: ${empty:+(empty) }$file ($size bytes), $keys keys at ${where#ctrl+}, paced every $pace ms"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| cores | Mossline flood ms/key | paced CPU ms/key | KWrite flood ms/key | paced CPU ms/key | flood ratio | CPU ratio | xdotool ms/key | load |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for cpus in $cpu_sets; do
    row=()
    sent_all=()
    for prog in "$program" "$kwrite"; do
        repeat_measure "$prog" "$cpus" "$runs"
        ((${#results[@]})) || {
            echo "typing: no run of $prog ended" >&2
            exit 1
        }
        row+=("$(results_median 1)" "$(results_median 2)")
        sent_all+=("${results[@]}")
    done
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$cpus" "${row[@]}" \
        "$(awk -v a="${row[0]}" -v b="${row[2]}" 'BEGIN { printf "%.2f", b ? a / b : 0 }')" \
        "$(awk -v a="${row[1]}" -v b="${row[3]}" 'BEGIN { printf "%.2f", b ? a / b : 0 }')" \
        "$(results=("${sent_all[@]}") && results_median 3)" "$(cut -d' ' -f1 /proc/loadavg)"
done
