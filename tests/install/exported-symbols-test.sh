#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installed liburg.so.0 exports exactly the public API (public-api.txt, demangled).
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

stage=$(stage_install "$BUILD_DIR")
library="$stage/usr/$LIBDIR/liburg.so.0"
if [[ ! -f "$library" ]]; then
    fail "liburg.so.0 is not installed"
    finish
fi
grep -v '^#' "$TEST_DIR/public-api.txt" >"$SCRATCH_DIR/public-api"
# Fields: address, type, name; a name has spaces of its own.
nm -DC --defined-only "$library" | cut -d' ' -f3- | LC_ALL=C sort -u >"$SCRATCH_DIR/exported"
expect_same_lines "exported symbols and the public API" "$SCRATCH_DIR/public-api" "$SCRATCH_DIR/exported"
finish
