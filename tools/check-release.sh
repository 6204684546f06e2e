#!/usr/bin/env bash
# Runs the CI (.ci/run) in a fresh root of a Debian release, as a newcomer's machine of
# that release would: a clean clone of this repository's HEAD, nothing installed but
# Debian's essential packages and apt, so that tools/install-deps.sh has to find
# everything the build and the tests need. Exits with .ci/run's status.
#
# Usage: tools/check-release.sh [--keep] RELEASE      (RELEASE: bookworm or trixie)
#   --keep   leave the root in place afterwards (its path is printed)
#
# Runs as root, on a Debian host with mmdebstrap (apt-get install mmdebstrap; installed
# here when missing). MIRROR names another Debian mirror (default deb.debian.org).
#
# The CI runs as root inside a mount and PID namespace of its own, with /proc, /sys, a
# small /dev of its own and a tmpfs /dev/shm: the file-access tests mount tmpfs file
# systems and make device nodes as root, and whatever the tests leave running (an X
# server, a sound server) ends with the namespace.
set -euo pipefail

usage() {
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0" >&2
    exit 2
}

keep=0
while [ $# -gt 0 ]; do
    case "$1" in
    --keep) keep=1 ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) break ;;
    esac
    shift
done
[ $# -eq 1 ] || usage
release=$1
case "$release" in
bookworm | trixie) ;;
*) usage ;;
esac
mirror=${MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
    echo "check-release.sh: needs root (it makes a root file system and mounts in it)" >&2
    exit 1
fi
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)

if ! command -v mmdebstrap >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap ||
        { apt-get update -q && DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -q --no-install-recommends mmdebstrap; }
fi

root=$(mktemp -d "${TMPDIR:-/var/tmp}/mossline-$release.XXXXXX")
cleanup() {
    # Every mount was made inside the namespace and went with it; a mount still seen
    # under the root means something is wrong, and nothing below it is removed then.
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "check-release.sh: still mounted under $root; left in place" >&2
    elif [ "$keep" -eq 1 ]; then
        echo "check-release.sh: the root is kept in $root" >&2
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT

started=$(date +%s)
echo "check-release.sh: making a $release root in $root" >&2
mmdebstrap --variant=apt --components=main "$release" "$root" "$mirror" >&2

# A clean clone of what is committed: no build/, no local changes.
git clone -q --no-hardlinks --no-checkout "$repo" "$root/root/mossline"
git -C "$root/root/mossline" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)"
git -C "$root/root/mossline" log -1 --format='check-release.sh: testing %h %s' >&2
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
made=$(date +%s)

status=0
unshare --mount --pid --fork --propagation private -- /bin/bash -s "$root" <<'EOF' ||
set -euo pipefail
root=$1
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs -o mode=755,nosuid tmpfs "$root/dev"
for dev in null zero full random urandom tty; do
    touch "$root/dev/$dev"
    mount --bind "/dev/$dev" "$root/dev/$dev"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd /root/mossline && exec bash .ci/run' </dev/null
EOF
    status=$?
ended=$(date +%s)
echo "check-release.sh: $release: .ci/run exited $status;" \
    "root made in $((made - started)) s, CI ran $((ended - made)) s" >&2
exit "$status"
