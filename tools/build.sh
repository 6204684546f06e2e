#!/usr/bin/env bash
# Configures and builds Mossline into build/ (Ninja, all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DMOSSLINE_WERROR="${MOSSLINE_WERROR:-OFF}" >/dev/null
cmake --build build -j "$(nproc)"
