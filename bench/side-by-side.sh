#!/usr/bin/env bash
# Launch-to-idle of Mossline and KWrite on the same files, in one session, one after the
# other: the empty window and each FILE given, on four cores and on two (taskset -c 0-3
# and -c 0,1, or the sets given with -c; "all" runs without taskset). Prints the medians
# of bench/launch-to-idle.sh as a table: time to idle, CPU time until then, resident
# memory and peak, and Mossline's time and CPU time over KWrite's.
#
#   bench/side-by-side.sh [-r RUNS] [-R RUNS_FOR_1GB_AND_UP] [-p PROGRAM] [-c "CPUS..."] [FILE...]
#
# KWrite runs with a configuration folder of its own, so that no session or earlier
# setting changes its figures. KWrite is not a dependency of the program: install it
# for a measurement only.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
big_runs=3
program="$repo/build/src/mossline"
cpu_sets="0-3 0,1"
while getopts "r:R:p:c:h" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    R) big_runs=$OPTARG ;;
    p) program=$OPTARG ;;
    c) cpu_sets=$OPTARG ;;
    *)
        sed -n '2,12p' "$0"
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))

# shellcheck source=bench/kwrite-env.sh
source "$repo/bench/kwrite-env.sh"

median_of() { # program cpus runs [file]: "idle_s rss_mb peak_mb cpu_s"
    local prog=$1 cpus=$2 n=$3 file=${4:-} line
    local cmd=("$repo/bench/launch-to-idle.sh" -r "$n" -p "$prog")
    [[ -n $file ]] && cmd+=("$file")
    [[ $cpus == all ]] || cmd=(taskset -c "$cpus" "${cmd[@]}")
    # A program that ends before it is idle (KWrite does now and then) is run again.
    for _ in 1 2 3; do
        line=$("${cmd[@]}" | grep '^median') && break
    done
    awk '{ for (i = 1; i <= NF; i++) { if ($i == "idle") t = $(i + 1); if ($i == "RSS") r = $(i + 1); if ($i == "peak") p = $(i + 1); if ($i == "CPU") c = $(i + 1) } }
         END { print t, r, p, c }' <<<"$line"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| case | cores | Mossline s | CPU s | RSS MB | peak MB | KWrite s | CPU s | RSS MB | peak MB | ratio | CPU ratio | load |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|---|\n'
for cpus in $cpu_sets; do
    for file in "" "$@"; do
        n=$runs
        if [[ -n $file ]] && (($(stat -c %s "$file") >= 1000000000)); then
            n=$big_runs
        fi
        read -r mt mr mp mc <<<"$(median_of "$program" "$cpus" "$n" "$file")"
        read -r kt kr kp kc <<<"$(median_of "$kwrite" "$cpus" "$n" "$file")"
        name=${file:+$(basename "$file")}
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
            "${name:-empty}" "$cpus" "$mt" "$mc" "$mr" "$mp" "$kt" "$kc" "$kr" "$kp" \
            "$(ratio "$mt" "$kt")" "$(ratio "$mc" "$kc")" "$(cut -d' ' -f1 /proc/loadavg)"
    done
done
