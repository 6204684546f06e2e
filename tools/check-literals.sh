#!/usr/bin/env bash
# Finds u"…"_qs string literals: Qt 6.8 (Debian 13) deprecates them, and with warnings as
# errors the build stops there, while Qt 6.4 (Debian 12) says nothing. u"…"_s, with
# `using namespace Qt::StringLiterals;`, is the same on both.
# Usage: check-literals.sh ROOT
set -uo pipefail
root=${1:-.}
found=$(grep -rnE --include='*.cpp' --include='*.h' '"_qs([^[:alnum:]_]|$)' \
    "$root/src" "$root/tests" "$root/fuzz" "$root/bench" 2>/dev/null)
if [ -n "$found" ]; then
    echo "u\"…\"_qs is deprecated in Qt 6.8; write u\"…\"_s (using namespace Qt::StringLiterals):"
    echo "$found"
    exit 1
fi
