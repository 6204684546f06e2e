#!/usr/bin/env bash
# Installs the Debian packages Mossline needs to build, run and test, on Debian 12
# (bookworm) and 13 (trixie).
# Usage: tools/install-deps.sh [run|test]   (default: run)
set -euo pipefail
what=${1:-run}

build_pkgs=(cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  qt6-wayland  # the native platform where no X server is reachable on a Wayland desktop
  qt6-translations-l10n libcdio-dev libcdio-paranoia-dev
  zlib1g-dev  # CRC-32 of the recovery records
  libuchardet-dev  # tells EUC-JP from code page 932 where both decode
  fonts-ipafont-gothic
  fonts-liberation2  # Liberation Sans: fontconfig's metric-compatible Arial, for the clock
  libxcb1-dev  # the window manager hints of the About dialog
  dpkg-dev file)  # cpack -G DEB: dpkg-shlibdeps and file find the library dependencies
test_pkgs=(xvfb xauth xclip x11-utils poppler-utils pulseaudio pulseaudio-utils
  desktop-file-utils appstream
  acl attr  # setfacl and setfattr for the file-system tests
  weston  # a headless Wayland desktop, for the choice between X11 and Wayland
  qt6-gtk-platformtheme qt6ct  # the file dialog under GTK's theme, the About box under qt6ct's
  xdotool)  # types into the running program, which is then killed

pkgs=("${build_pkgs[@]}")
[ "$what" = test ] && pkgs+=("${test_pkgs[@]}")

# Debian 13 moved Qt's SVG image plugins (the pictures of the toolbar and the footer) out of
# libqt6svg6 into a package of their own; Debian 12 has no such package. Which the release
# has, its package lists tell (after apt-get update on a machine that had none).
split_svg_plugins() {
  apt-cache show qt6-svg-plugins >/dev/null 2>&1
}

find_missing() {
  local want=("${pkgs[@]}") p
  split_svg_plugins && want+=(qt6-svg-plugins)
  missing=()
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps.sh: installing them needs root, and sudo is not installed." >&2
    echo "install-deps.sh: run this script as root (su -c 'bash tools/install-deps.sh $what')," >&2
    echo "install-deps.sh: or install sudo as root and add yourself to the sudo group." >&2
    exit 1
  fi
  # sudo drops the environment; DEBIAN_FRONTEND has to be passed through.
  sudo=(sudo DEBIAN_FRONTEND=noninteractive)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
find_missing
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
