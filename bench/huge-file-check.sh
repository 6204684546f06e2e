#!/usr/bin/env bash
# A file of several gigabytes through the window, by hand, under a private Xvfb: for
# each SIZE (in GB, e.g. 3 and 6) a file of code page 932 Japanese text with CRLF line
# ends is made in DIR, and Mossline opens it, scrolls to its end and back, takes one
# key ("x") at its start, finds a marker a few lines before its end (Ctrl+F, the
# marker, Enter) and types "Y" over it, and saves (Ctrl+S). The saved file is then
# compared byte for byte (cmp) with the file as made with exactly those two edits. Prints
# each step's time (until the program is idle again: its CPU time unchanged for 500 ms;
# for 2 s after the first edit, which starts the recovery record and its copy of the
# file), the resident memory and peak after opening and after saving, whether each scroll
# changed the screen (with build/bench/screen_probe, when it is built), and the verdict.
#
#   bench/huge-file-check.sh [-p PROGRAM] [-d DIR] [-c CPUS] [-k] SIZE_GB...
#
# A SIZE ending in M is in megabytes (bench/huge-file-check.sh 200M tries the check on a
# small file).
# The file and the save need room for twice its size in DIR (default: a folder under
# /tmp), and the program memory for it; -k keeps the files, -c runs the program alone
# under taskset -c CPUS. Needs Xvfb, xdotool, iconv and cmp.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
program="$repo/build/src/mossline"
dir=""
cpus=all
keep=""
while getopts "p:d:c:kh" opt; do
    case $opt in
    p) program=$OPTARG ;;
    d) dir=$OPTARG ;;
    c) cpus=$OPTARG ;;
    k) keep=1 ;;
    *)
        sed -n '2,19p' "$0"
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
(($#)) || {
    sed -n '2,19p' "$0"
    exit 2
}
program=$(realpath "$program")

if [[ -z ${MOSSLINE_HUGE_IN_XVFB:-} ]]; then
    export MOSSLINE_HUGE_IN_XVFB=1
    args=(-p "$program" -c "$cpus")
    [[ -n $dir ]] && args+=(-d "$dir")
    [[ -n $keep ]] && args+=(-k)
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" "$0" "${args[@]}" "$@"
fi

# shellcheck source=bench/proc-watch.sh
source "$repo/bench/proc-watch.sh"
scratch=$(mktemp -d)
[[ -n $dir ]] || dir="$scratch/files"
mkdir -p "$dir"
trap '[[ -n $keep ]] || rm -f "$dir"/huge-*.txt; rm -rf "$scratch"' EXIT
probe="$(dirname "$program")/../bench/screen_probe"

marker=ZQXHUGE7MARK
cp932() { iconv -f UTF-8 -t CP932; }

# About 100 MB of varied lines, the body every file is made of, copy after copy.
chunk="$dir/huge-chunk.txt"
if [[ ! -s $chunk ]]; then
    awk 'BEGIN {
        n = split("東京 大阪 京都 札幌 福岡 名古屋 横浜 神戸 仙台 広島", city, " ")
        m = split("会議 報告 設計 試験 予算 計画 日程 議事録 仕様 説明", thing, " ")
        k = split("確認しました。 送りました。 直しました。 読みました。 まとめました。", done, " ")
        for (i = 1; i <= 1400000; i++)
            printf "第%d行：今日は%sで%sの資料を%s The build took %d s.\r\n",
                i, city[i % n + 1], thing[int(i / 7) % m + 1], done[int(i / 3) % k + 1], i % 97
    }' | cp932 >"$chunk"
fi
# The end of every file: a few lines, the marker in the first.
printf 'ここは終わり近くの行です。目印は ' | cp932 >"$scratch/before-marker"
printf ' です。\r\n最後から二行目。\r\n最後の行。\r\n' | cp932 >"$scratch/after-marker"

# The file's bytes, with the two edits when `edited`.
content() {
    local copies=$1 edited=${2:-}
    [[ -n $edited ]] && printf x
    for ((c = 0; c < copies; c++)); do cat "$chunk"; done
    cat "$scratch/before-marker"
    if [[ -n $edited ]]; then printf Y; else printf '%s' "$marker"; fi
    cat "$scratch/after-marker"
}

screen_print() { # a fingerprint of the middle of window $1, when the probe is built
    [[ -x $probe ]] || {
        echo "-"
        return
    }
    eval "$(xdotool getwindowgeometry --shell "$1")"
    "$probe" hash $((X + WIDTH / 10)) $((Y + HEIGHT * 30 / 100)) $((WIDTH * 70 / 100)) \
        $((HEIGHT * 50 / 100)) 2>/dev/null
}

# Times a step: runs "$@" (xdotool), then waits until the program is idle (its CPU time
# unchanged for $quiet_ms, 500 unless set); prints seconds.
step() {
    local start when ticks
    start=$(now_us)
    "$@"
    read -r when ticks <<<"$(wait_idle "$pid" "${quiet_ms:-500}")" || {
        echo "huge-file-check: the program ended" >&2
        exit 1
    }
    ((when < start)) && when=$start
    awk -v a="$start" -v b="$when" 'BEGIN { printf "%.3f", (b - a) / 1e6 }'
}

row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }

ended() { # the program ended while opening: how, and the last it wrote to stderr
    local status=0
    wait "$pid" || status=$?
    row open - "the program ended (exit status $status; $((status > 128 ? status - 128 : 0)) is the signal)"
    tail -n 5 "$scratch/stderr" | sed 's/^/    stderr: /'
}

check() {
    local gb=$1 file copies size start wid before after t own wanted
    # A size ending in M is in megabytes: a quick try of the check itself.
    if [[ $gb == *M ]]; then wanted=$((${gb%M} * 1000000)); else wanted=$((gb * 1000000000)); fi
    copies=$(((wanted + $(stat -c %s "$chunk") - 1) / $(stat -c %s "$chunk")))
    file="$dir/huge-${gb}.txt"
    start=$(now_us)
    content "$copies" >"$file"
    size=$(stat -c %s "$file")
    echo
    echo "### $gb: $file ($size bytes, made in $(awk -v a="$start" -v b="$(now_us)" 'BEGIN { printf "%.0f", (b - a) / 1e6 }') s)"
    echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '| step | s | note |\n|---|---|---|\n'
    cat "$file" >/dev/null

    own=$(mktemp -d -p "$scratch")
    own_launch "$own" "$cpus" "$program" "$file"
    start=$(now_us)
    "${launch[@]}" >/dev/null 2>"$scratch/stderr" &
    pid=$!
    wid=$(window_of "$pid") || {
        ended
        return 1
    }
    read -r t _ <<<"$(wait_idle "$pid" 1000)" || {
        ended
        return 1
    }
    row "open (launch to idle)" "$(awk -v a="$start" -v b="$t" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')" \
        "RSS $(status_mb "$pid" VmRSS) MB, peak $(status_mb "$pid" VmHWM) MB, $(xdotool search --onlyvisible --pid "$pid" | wc -l) window(s)"
    if (($(xdotool search --onlyvisible --pid "$pid" | wc -l) > 1)); then
        # A message box over the window: the file was refused, or the open asks something.
        row "open" - "a dialog stands over the window: not opened as it should"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return 1
    fi
    xdotool windowfocus --sync "$wid"

    before=$(screen_print "$wid")
    t=$(step xdotool key --clearmodifiers ctrl+End)
    after=$(screen_print "$wid")
    row "Ctrl+End" "$t" "screen changed: $([[ $before != "$after" ]] && echo yes || echo no)"
    t=$(step xdotool key --clearmodifiers ctrl+Home)
    before=$(screen_print "$wid")
    row "Ctrl+Home" "$t" "screen changed: $([[ $before != "$after" ]] && echo yes || echo no)"
    t=$(step xdotool key --clearmodifiers --delay 20 --repeat 20 Next)
    after=$(screen_print "$wid")
    row "PageDown x 20" "$t" "screen changed: $([[ $before != "$after" ]] && echo yes || echo no)"
    xdotool key --clearmodifiers ctrl+Home
    wait_idle "$pid" 500 >/dev/null
    # The first edit starts the recovery record, whose first write copies the file (read,
    # hashed, written and synced on a thread of its own): it is waited for here, so that
    # the search after it is timed alone.
    row "type x at the start" "$(quiet_ms=2000 step xdotool type --delay 0 x)" \
        "until idle: the recovery record's first copy of the file included"


    local windows dialog=""
    windows=$(xdotool search --onlyvisible --pid "$pid" | wc -l)
    xdotool key --clearmodifiers ctrl+f
    for _ in $(seq 500); do
        dialog=$(xdotool search --onlyvisible --pid "$pid" | grep -vx "$wid" | tail -n 1 || true)
        [[ -n $dialog && $(xdotool search --onlyvisible --pid "$pid" | wc -l) -gt $windows ]] && break
        dialog=""
        sleep 0.02
    done
    if [[ -z $dialog ]]; then
        row "Ctrl+F" - "no search dialog"
    else
        xdotool windowfocus --sync "$dialog"
        xdotool type --delay 0 "$marker"
        row "find the marker (Enter)" "$(step xdotool key --clearmodifiers Return)" ""
        xdotool windowfocus --sync "$wid"
        row "type Y over it" "$(step xdotool type --delay 0 Y)" ""
    fi

    before=$(stat -c %Y.%y "$file")
    start=$(now_us)
    xdotool key --clearmodifiers ctrl+s
    until [[ $(stat -c %Y.%y "$file") != "$before" ]] && (($(stat -c %s "$file") == size + 1 - ${#marker} + 1)); do
        if (($(now_us) - start > 600000000)) || [[ ! -e /proc/$pid ]]; then
            break
        fi
        sleep 0.01
    done
    t=$(now_us)
    read -r when _ <<<"$(wait_idle "$pid" 500)" || when=$t
    ((when < t)) && when=$t
    row "Ctrl+S: written / idle" "$(awk -v a="$start" -v b="$t" -v c="$when" \
        'BEGIN { printf "%.3f / %.3f", (b - a) / 1e6, (c - a) / 1e6 }')" \
        "RSS $(status_mb "$pid" VmRSS) MB, peak $(status_mb "$pid" VmHWM) MB"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    if cmp "$file" <(content "$copies" edited); then
        row "saved bytes" - "the file with exactly the two edits (cmp)"
    else
        row "saved bytes" - "DIFFER from the file with the two edits"
        return 1
    fi
}

echo "program: $program"
status=0
for gb in "$@"; do
    check "$gb" || status=1
    [[ -n $keep ]] || rm -f "$dir/huge-${gb}.txt"
done
exit $status
