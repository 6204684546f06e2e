#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless,
# inside one Xvfb X server at 96 dots per inch.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
bash tools/build.sh
exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" \
    ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
