#!/usr/bin/env bash
# Times the whole program from launch until its window is mapped and the process has
# gone idle (its CPU time in /proc/PID/stat unchanged for 300 ms), under Xvfb, with the
# CPU time it took until then (user + system, all its threads) and its resident memory
# and peak at that point. Prints every run and the median.
#
#   bench/launch-to-idle.sh [-r RUNS] [-p PROGRAM] [-q QUIET_MS] [FILE]
#
# PROGRAM defaults to build/src/mossline; FILE, when given, is passed on the command
# line. Needs Xvfb (xvfb), xdotool and xwininfo (x11-utils).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=3
program="$repo/build/src/mossline"
quiet_ms=300
timeout_s=600
while getopts "r:p:q:h" opt; do
    case $opt in
    r) runs=$OPTARG ;;
    p) program=$OPTARG ;;
    q) quiet_ms=$OPTARG ;;
    *)
        sed -n '2,10p' "$0"
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
file=${1:-}

# Always a private Xvfb, so figures do not depend on the desktop the script runs from.
if [[ -z ${MOSSLINE_LAUNCH_IN_XVFB:-} ]]; then
    export MOSSLINE_LAUNCH_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
        "$0" -r "$runs" -p "$program" -q "$quiet_ms" ${file:+"$file"}
fi

for tool in xdotool xwininfo; do
    command -v $tool >/dev/null || {
        echo "launch-to-idle: $tool is missing (apt-get install xdotool x11-utils)" >&2
        exit 1
    }
done
[[ -x $program ]] || {
    echo "launch-to-idle: no program at $program" >&2
    exit 1
}
if [[ -n $file ]]; then
    [[ -r $file ]] || {
        echo "launch-to-idle: cannot read $file" >&2
        exit 1
    }
    cat "$file" >/dev/null # every run reads it from the page cache alike
fi

# shellcheck source=bench/proc-watch.sh
source "$repo/bench/proc-watch.sh"

# One launch; prints "mapped_s idle_s rss_mb peak_mb cpu_s".
measure() {
    local start pid mapped="" last_change now ticks last_ticks
    start=$(now_us)
    "$program" ${file:+"$file"} >/dev/null 2>&1 &
    pid=$!
    last_ticks=$(cpu_ticks "$pid") || last_ticks=0
    last_change=$start
    while :; do
        now=$(now_us)
        if ! ticks=$(cpu_ticks "$pid"); then
            echo "launch-to-idle: the program ended early" >&2
            return 1
        fi
        if ((ticks != last_ticks)); then
            last_ticks=$ticks
            last_change=$now
        fi
        if [[ -z $mapped ]]; then
            if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
                mapped=$now
                ((last_change < mapped)) && last_change=$mapped
            fi
        elif ((now - last_change >= quiet_ms * 1000)); then
            break
        fi
        if ((now - start > timeout_s * 1000000)); then
            echo "launch-to-idle: not idle after ${timeout_s} s" >&2
            break
        fi
        sleep 0.005
    done
    local rss peak
    rss=$(status_mb "$pid" VmRSS)
    peak=$(status_mb "$pid" VmHWM)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v s="$start" -v m="$mapped" -v i="$last_change" -v r="$rss" -v p="$peak" \
        -v c="$last_ticks" -v hz="$ticks_per_s" \
        'BEGIN { printf "%.3f %.3f %s %s %.2f\n", (m - s) / 1e6, (i - s) / 1e6, r, p, c / hz }'
}

echo "program: $program"
echo "file:    ${file:-(none: empty window)}"
results=()
for ((i = 1; i <= runs; i++)); do
    r=$(measure)
    read -r m idle rss peak cpu <<<"$r"
    printf "run %d: mapped %6.3f s   idle %6.3f s   RSS %s MB   peak %s MB   CPU %s s\n" \
        "$i" "$m" "$idle" "$rss" "$peak" "$cpu"
    results+=("$r")
done
printf '%s\n' "${results[@]}" | awk '
    { m[NR] = $1; i[NR] = $2; r[NR] = $3; p[NR] = $4; c[NR] = $5 }
    function median(a, n,   j, k, t) {
        for (j = 1; j <= n; j++) for (k = j + 1; k <= n; k++) if (a[k] < a[j]) { t = a[j]; a[j] = a[k]; a[k] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    END { printf "median of %d: mapped %.3f s   idle %.3f s   RSS %.0f MB   peak %.0f MB   CPU %.2f s\n",
          NR, median(m, NR), median(i, NR), median(r, NR), median(p, NR), median(c, NR) }'
