#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The library as a user builds against it: every installed header compiles on its own; the
# installed examples build out of tree against the staged install with find_package(urg) and
# with pkg-config, and nearest-obstacle with liburg.a too; each build runs against urg-sim
# over a pseudo-terminal and over TCP and prints the simulator's model and scene; Ctrl-C
# switches the laser off; a device that is not there and a bad count end the program with
# its line and status.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

stage=$(stage_install "$BUILD_DIR")
examples="$stage/usr/share/doc/liburg-dev/examples"
sim="$BUILD_DIR/tools/urg-sim"
scene="$SOURCE_DIR/tests/data/examples-nearest.txt"
# What the nearest-obstacle prints for every scan of that scene.
NEAREST_LINE='^time ([0-9]+) ms: nearest 0\.800 m at 45\.0 deg$'
SCANS=3
# Built as the library was: a sanitizer build's library needs its runtime in the program.
compiler=$(cache_value CMAKE_CXX_COMPILER)
cxx_flags=$(cache_value CMAKE_CXX_FLAGS)
link_flags=$(cache_value CMAKE_EXE_LINKER_FLAGS)
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Werror)

# A public header a program includes first compiles without warnings and without help.
for header in "$stage"/usr/include/urg/*.h; do
    name=${header##*/}
    # shellcheck disable=SC2086 # the flags are a list
    echo "#include <urg/$name>" | "$compiler" -std=c++17 $cxx_flags "${warnings[@]}" \
        -I"$stage/usr/include" -fsyntax-only -x c++ - >"$SCRATCH_DIR/header.log" 2>&1 ||
        fail "<urg/$name> does not compile on its own: $(head -n 5 "$SCRATCH_DIR/header.log")"
done

# build_with_cmake FOLDER: the installed examples configured and built with find_package(urg).
build_with_cmake() {
    cp -r "$examples" "$1"
    cmake -S "$1" -B "$1/build" -DCMAKE_PREFIX_PATH="$stage/usr" -DCMAKE_CXX_COMPILER="$compiler" \
        -DCMAKE_CXX_FLAGS="$cxx_flags ${warnings[*]}" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
        >"$1.log" 2>&1 && cmake --build "$1/build" >>"$1.log" 2>&1
}
# build_with_pkg_config FOLDER: the same with the examples' Makefile, that is pkg-config.
build_with_pkg_config() {
    cp -r "$examples" "$1"
    PKG_CONFIG_LIBDIR="$stage/usr/$LIBDIR/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage" \
        make -C "$1" CXX="$compiler" CXXFLAGS="$cxx_flags ${warnings[*]}" LDFLAGS="$link_flags" \
        >"$1.log" 2>&1
}
# build_static FOLDER: nearest-obstacle linked with urg::urg_static, liburg.a.
build_static() {
    mkdir -p "$1"
    cat >"$1/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(static_example LANGUAGES CXX)
find_package(urg REQUIRED)
add_executable(nearest-obstacle "$examples/nearest-obstacle.cpp")
target_link_libraries(nearest-obstacle PRIVATE urg::urg_static)
EOF
    cmake -S "$1" -B "$1/build" -DCMAKE_PREFIX_PATH="$stage/usr" -DCMAKE_CXX_COMPILER="$compiler" \
        -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
        >"$1.log" 2>&1 && cmake --build "$1/build" >>"$1.log" 2>&1
}

declare -A BINARIES=()
if build_with_cmake "$SCRATCH_DIR/cmake"; then
    BINARIES[cmake]="$SCRATCH_DIR/cmake/build"
    package_dir=$(sed -n 's/^urg_DIR:PATH=//p' "$SCRATCH_DIR/cmake/build/CMakeCache.txt")
    [[ "$package_dir" == "$stage/usr/$LIBDIR/cmake/urg" ]] ||
        fail "find_package(urg) found $package_dir, not the staged package"
else
    fail "the examples do not build with find_package(urg):"
    tail -n 20 "$SCRATCH_DIR/cmake.log" >&2
fi
if build_with_pkg_config "$SCRATCH_DIR/pkg-config"; then
    BINARIES[pkg-config]="$SCRATCH_DIR/pkg-config"
else
    fail "the examples do not build with pkg-config:"
    tail -n 20 "$SCRATCH_DIR/pkg-config.log" >&2
fi
if build_static "$SCRATCH_DIR/static"; then
    BINARIES[static]="$SCRATCH_DIR/static/build"
    ! readelf -d "$SCRATCH_DIR/static/build/nearest-obstacle" | grep -q 'NEEDED.*\[liburg' ||
        fail "nearest-obstacle linked with urg::urg_static still needs liburg"
else
    fail "nearest-obstacle does not build with urg::urg_static (liburg.a):"
    tail -n 20 "$SCRATCH_DIR/static.log" >&2
fi

# The shared builds load the staged library.
for build in cmake pkg-config; do
    [[ -n "${BINARIES[$build]:-}" ]] || continue
    for program in nearest-obstacle sensor-info; do
        found=$(staged_env "$stage" ldd "${BINARIES[$build]}/$program" | awk '$1 == "liburg.so.0" { print $3 }')
        [[ "$found" == "$stage/usr/$LIBDIR/liburg.so.0" ]] ||
            fail "$program ($build) loads liburg.so.0 from '$found', not the staged install"
    done
done

# against_sim TRANSPORT OUTPUT SIM_OPTIONS... -- PROGRAM ARGS...: runs PROGRAM against urg-sim
# on TRANSPORT (pty or tcp), the device as its first argument; OUTPUT gets what it printed,
# without the simulator's first line, OUTPUT.err its standard error.
against_sim() {
    local transport=$1 output=$2
    shift 2
    local sim_options=()
    while [[ "$1" != -- ]]; do
        sim_options+=("$1")
        shift
    done
    shift
    [[ "$transport" == tcp ]] && sim_options+=(--tcp 0)
    local status=0
    staged_env "$stage" "$sim" "${sim_options[@]}" --exec sh -c 'program=$1; shift; exec "$program" "$URG_DEVICE" "$@"' \
        sh "$@" >"$output" 2>"$output.err" || status=$?
    return "$status"
}

for build in cmake pkg-config static; do
    dir=${BINARIES[$build]:-}
    [[ -n "$dir" ]] || continue
    for transport in pty tcp; do
        for model in A240 C270; do
            out="$SCRATCH_DIR/nearest-$build-$transport-$model"
            if ! against_sim "$transport" "$out" --model "$model" --replay "$scene" -- \
                "$dir/nearest-obstacle" "$SCANS"; then
                fail "nearest-obstacle ($build, $transport, $model) failed: $(cat "$out.err")"
                continue
            fi
            # One line per scan, the scene's nearest distance, the sensor's time going forward.
            awk -v pattern="$NEAREST_LINE" -v scans="$SCANS" '
                { if ($0 !~ pattern) { print "unexpected line: " $0; bad = 1 }
                  time = $2 + 0
                  if (NR > 1 && time <= last) { print "time does not go forward: " $0; bad = 1 }
                  last = time }
                END { if (NR != scans) { print NR " lines, expected " scans; bad = 1 }
                      exit bad }' "$out" >"$out.check" ||
                fail "nearest-obstacle ($build, $transport, $model): $(cat "$out.check")"
        done
        [[ "$build" == static ]] && continue
        for model in A240 C270; do
            out="$SCRATCH_DIR/info-$build-$transport-$model"
            if ! against_sim "$transport" "$out" --model "$model" -- "$dir/sensor-info"; then
                fail "sensor-info ($build, $transport, $model) failed: $(cat "$out.err")"
                continue
            fi
            grep -v '^Link: ' "$out" >"$out.fields" || true
            expect_same_lines "sensor-info ($build, $transport, $model)" \
                "$TEST_DIR/sensor-info-$model.expected" "$out.fields"
            case "$transport" in
                pty) link_pattern='^Link: serial port /dev/pts/[0-9]+ at 115200 bit/s$' ;;
                tcp) link_pattern='^Link: network 127\.0\.0\.1:[0-9]+$' ;;
            esac
            grep -qE "$link_pattern" "$out" ||
                fail "sensor-info ($build, $transport, $model): no line like $link_pattern in: $(cat "$out")"
        done
    done
done

# Ctrl-C while it streams: the example stops the stream (QT, laser off) and exits with 0.
# The simulator runs under timeout, so an example that ignores Ctrl-C cannot hang the test:
# the simulator then asks it to end with SIGTERM.
STREAM_LIMIT=20s
program="${BINARIES[cmake]:-}/nearest-obstacle"
if [[ -x "$program" ]]; then
    mkfifo "$SCRATCH_DIR/printed"
    LD_LIBRARY_PATH="$stage/usr/$LIBDIR" timeout "$STREAM_LIMIT" "$sim" --log "$SCRATCH_DIR/commands" \
        --replay "$scene" --exec sh -c 'echo $$ >"$1"; exec "$2" "$URG_DEVICE"' sh "$SCRATCH_DIR/pid" \
        "$program" >"$SCRATCH_DIR/printed" 2>"$SCRATCH_DIR/interrupted.err" &
    sim_pid=$!
    exec 3<"$SCRATCH_DIR/printed"
    # The first scan's line (with --exec the simulator prints none of its own).
    first=
    if read -r -t 10 -u 3 first && [[ "$first" =~ $NEAREST_LINE ]]; then
        kill -INT "$(cat "$SCRATCH_DIR/pid")"
    else
        fail "nearest-obstacle printed no scan line before Ctrl-C: '$first'"
        kill "$sim_pid"
    fi
    cat <&3 >/dev/null
    exec 3<&-
    status=0
    wait "$sim_pid" || status=$?
    [[ "$status" == 0 ]] || fail "nearest-obstacle after Ctrl-C exits with $status: $(cat "$SCRATCH_DIR/interrupted.err")"
    [[ "$(tail -n 1 "$SCRATCH_DIR/commands")" == QT ]] ||
        fail "the last command after Ctrl-C is '$(tail -n 1 "$SCRATCH_DIR/commands")', not QT (laser off)"
fi

# No sensor: the library's line after the program's name, status 1. A bad count: status 2.
for build in cmake pkg-config; do
    dir=${BINARIES[$build]:-}
    [[ -n "$dir" ]] || continue
    missing="$SCRATCH_DIR/no-such-port"
    for program in nearest-obstacle sensor-info; do
        status=0
        staged_env "$stage" "$dir/$program" "$missing" >"$SCRATCH_DIR/out" 2>"$SCRATCH_DIR/err" || status=$?
        [[ "$status" == 1 ]] || fail "$program ($build) on a missing port exits with $status, expected 1"
        grep -qx "$program: $missing: no such device .*" "$SCRATCH_DIR/err" ||
            fail "$program ($build) on a missing port says: $(cat "$SCRATCH_DIR/err")"
        [[ ! -s "$SCRATCH_DIR/out" ]] || fail "$program ($build) on a missing port prints: $(cat "$SCRATCH_DIR/out")"
    done
    status=0
    staged_env "$stage" "$dir/nearest-obstacle" "$missing" 0 >/dev/null 2>"$SCRATCH_DIR/err" || status=$?
    [[ "$status" == 2 ]] || fail "nearest-obstacle ($build) with 0 scans exits with $status, expected 2"
    grep -qF 'SCANS must be a whole number above 0, not "0"' "$SCRATCH_DIR/err" ||
        fail "nearest-obstacle ($build) with 0 scans says: $(cat "$SCRATCH_DIR/err")"
done

finish
