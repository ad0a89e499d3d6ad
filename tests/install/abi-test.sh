#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installed liburg.so.0 has the ABI of the baseline kept in the tree (urg/liburg.abi.gz):
# the layout of every public type (Scan, LinkHealth, StreamDescription, ...) and every
# exported function, as abidiff (abigail-tools) compares them. Any difference fails, a
# compatible addition too: an ABI change is made on purpose, by regenerating the baseline
# in the same commit (see docs/library.md, "The ABI") after a build in build/:
#   abidw --headers-dir urg/include/urg --drop-private-types --no-corpus-path --no-show-locs --type-id-style hash build/urg/liburg.so.0 | gzip -9n >urg/liburg.abi.gz
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

if ! command -v abidiff >/dev/null; then
    fail "abidiff is missing (scripts/install-deps test installs abigail-tools)"
    finish
fi
stage=$(stage_install "$BUILD_DIR")
library="$stage/usr/$LIBDIR/liburg.so.0"
if [[ ! -f "$library" ]]; then
    fail "liburg.so.0 is not installed"
    finish
fi
gzip -dc "$SOURCE_DIR/urg/liburg.abi.gz" >"$SCRATCH_DIR/baseline.abi"
# The baseline holds the public headers' types only, without their places in the files, so
# the library is read whole: the types the headers do not define (Sensor::Impl) are only
# declared in the baseline and count for nothing.
if ! abidiff "$SCRATCH_DIR/baseline.abi" "$library" >"$SCRATCH_DIR/abidiff.txt" 2>&1; then
    cat "$SCRATCH_DIR/abidiff.txt" >&2
    fail "liburg.so.0's ABI differs from urg/liburg.abi.gz (regenerate it if the change is meant)"
fi
finish
