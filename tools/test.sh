#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless,
# inside one Xvfb X server at 96 dots per inch. Exits with ctest's status.
#
# The X server is started and ended by tests/own-x-server.sh, on a display it finds free,
# without resets as test programs come and go. (xvfb-run's own clean-up now and then
# failed with its status 5 after a run whose tests had all passed, and left its server
# running.)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh test
bash tools/build.sh
exec bash tests/own-x-server.sh ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"
