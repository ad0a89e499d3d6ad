#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the outside MCAP readers, the versions package-lock.json pins, into
# the folder given (the build's copy of tests/mcap-reader), where the tests run
# read-mcap.mjs. The test suite's set-up runs it; nothing at build time does.
# Skips the install when that lock file is installed there already.
set -euo pipefail
dir=$1
for tool in node npm; do
    if ! command -v "$tool" >/dev/null; then
        echo "mcap-reader: $tool not found (scripts/install-deps test installs it)" >&2
        exit 1
    fi
done
node_major=$(node --version | sed -E 's/^v([0-9]+).*/\1/')
if ((node_major < 18)); then
    echo "mcap-reader: Node.js $(node --version) is too old; the readers need 18 or later" >&2
    exit 1
fi
stamp=$dir/node_modules/.installed-package-lock.json
if [[ -f $stamp ]] && cmp -s "$stamp" "$dir/package-lock.json"; then
    exit 0
fi
cd "$dir"
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
