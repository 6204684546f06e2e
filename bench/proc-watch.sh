# Sourced by the benchmarks that watch a program from outside: the clock, a process's CPU
# time and its memory from /proc, waiting until it has gone idle, and medians.
# shellcheck shell=bash
# shellcheck disable=SC2034 # for the scripts that source this one

ticks_per_s=$(getconf CLK_TCK)

now_us() { # microseconds, without a fork
    local t=${EPOCHREALTIME/./}
    echo $((10#$t))
}

cpu_ticks() { # utime + stime of the whole process (all its threads), in clock ticks
    local stat rest
    read -r stat <"/proc/$1/stat" || return 1
    rest=${stat##*) }
    read -r -a f <<<"$rest"
    echo $((f[11] + f[12]))
}

status_mb() { # a VmXXX: line of /proc/PID/status, in MB
    awk -v k="$2:" '$1 == k { printf "%.0f", $2 / 1024 }' "/proc/$1/status"
}

# Waits until pid's CPU time has not changed for quiet_ms; prints "when ticks": the time
# of its last change (microseconds) and its CPU time then; fails when the program ended
# or after ten minutes.
wait_idle() {
    local pid=$1 quiet_ms=$2 last ticks now changed start
    start=$(now_us)
    changed=$start
    last=$(cpu_ticks "$pid") || return 1
    while :; do
        now=$(now_us)
        ticks=$(cpu_ticks "$pid") || return 1
        if ((ticks != last)); then
            last=$ticks
            changed=$now
        fi
        ((now - changed >= quiet_ms * 1000)) && break
        ((now - start > 600000000)) && return 1
        sleep 0.005
    done
    echo "$changed $last"
}

# The first visible window of pid, waiting for it; fails after `timeout_s` seconds
# (default 600) or when the program ended.
window_of() {
    local pid=$1 timeout_s=${2:-600} wid start
    start=$(now_us)
    until wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) && [[ -n $wid ]]; do
        [[ -e /proc/$pid ]] || return 1
        (($(now_us) - start > timeout_s * 1000000)) && return 1
        sleep 0.02
    done
    echo "$wid"
}

# The median of the numbers on stdin, one a line.
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR) print NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# A command line that runs a program with configuration folders of its own under `dir`
# (what one run leaves behind, a recovery record or a swap file, must not make the next
# one ask about it), on `cpus` ("all", or a list for taskset): sets the array `launch`.
own_launch() {
    local dir=$1 cpus=$2
    shift 2
    launch=(env XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data"
        XDG_CACHE_HOME="$dir/cache" XDG_STATE_HOME="$dir/state" "$@")
    [[ $cpus == all ]] || launch=(taskset -c "$cpus" "${launch[@]}")
}

# Runs the script's own `measure PROG CPUS` RUNS times, each run's figures to stderr as
# they come; the lines of the runs that ended go to the array `results`.
repeat_measure() {
    local prog=$1 cpus=$2 n=$3 i r
    results=()
    for ((i = 1; i <= n; i++)); do
        r=$(measure "$prog" "$cpus") || continue
        echo "  $(basename "$prog") $cpus run $i: $r" >&2
        results+=("$r")
    done
}

# The median of field N of the lines in `results`.
results_median() { printf '%s\n' "${results[@]}" | awk -v n="$1" 'NF { print $n }' | median; }
