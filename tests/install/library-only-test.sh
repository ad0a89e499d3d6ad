#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The library alone (-DTARVIK_PROGRAMS=OFF -DTARVIK_TESTS=OFF), from the sources, in a build
# folder of its own: it configures with OpenGL, GLUT, X11 and zlib out of CMake's reach,
# builds, links nothing but the C and C++ runtimes, installs exactly the files of liburg0
# and liburg-dev and packs those two packages.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

# Few jobs: the rest of the suite runs beside this build.
JOBS=3
build="$SCRATCH_DIR/build"
if ! cmake -S "$SOURCE_DIR" -B "$build" -DTARVIK_PROGRAMS=OFF -DTARVIK_TESTS=OFF \
    -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DCMAKE_CXX_COMPILER="$(cache_value CMAKE_CXX_COMPILER)" \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON \
    >"$SCRATCH_DIR/configure.log" 2>&1; then
    fail "a library-only build does not configure:"
    tail -n 20 "$SCRATCH_DIR/configure.log" >&2
    finish
fi
if ! cmake --build "$build" -j "$JOBS" >"$SCRATCH_DIR/build.log" 2>&1; then
    fail "a library-only build does not build:"
    grep -m 10 -E 'error|Error' "$SCRATCH_DIR/build.log" >&2
    finish
fi

readelf -d "$build/urg/liburg.so.0" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort >"$SCRATCH_DIR/needed"
printf '%s\n' libc.so.6 libgcc_s.so.1 libm.so.6 libstdc++.so.6 >"$SCRATCH_DIR/runtimes"
expect_same_lines "libraries liburg.so.0 needs" "$SCRATCH_DIR/runtimes" "$SCRATCH_DIR/needed"

stage=$(stage_install "$build")
(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$SCRATCH_DIR/found"
expected_files liburg0 liburg-dev >"$SCRATCH_DIR/expected"
expect_same_lines "files a library-only build installs" "$SCRATCH_DIR/expected" "$SCRATCH_DIR/found"

if cpack --config "$build/CPackConfig.cmake" -G DEB -B "$SCRATCH_DIR/out" >"$SCRATCH_DIR/cpack.log" 2>&1; then
    arch=$(dpkg --print-architecture)
    (cd "$SCRATCH_DIR/out" && ls -- *.deb | LC_ALL=C sort) >"$SCRATCH_DIR/debs"
    printf '%s\n' "liburg-dev_${VERSION}_$arch.deb" "liburg0_${VERSION}_$arch.deb" >"$SCRATCH_DIR/expected-debs"
    expect_same_lines "packages of a library-only build" "$SCRATCH_DIR/expected-debs" "$SCRATCH_DIR/debs"
else
    fail "cpack in a library-only build failed:"
    tail -n 20 "$SCRATCH_DIR/cpack.log" >&2
fi

finish
