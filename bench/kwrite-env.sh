# Sourced by the benchmarks that run KWrite beside Mossline: sets kwrite to its path and
# gives it a configuration folder of its own under $scratch (removed on exit), so that
# no session or earlier setting changes its figures. KWrite is not a dependency of the
# program: install it for a measurement only.
# shellcheck shell=bash
# shellcheck disable=SC2034 # for the scripts that source this one
kwrite=$(command -v kwrite) || {
    echo "$(basename "$0"): kwrite is missing (apt-get install kwrite)" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state"
