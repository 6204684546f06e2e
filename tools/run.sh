#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor. Arguments go to the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh run
bash tools/build.sh
exec build/src/mossline "$@"
