#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# `cmake --install` into a staging folder: exactly the expected files, with the right modes,
# the library under its SONAME with its links, exactly the public headers, programs that
# link it and run from there, and the udev rule as written.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

stage=$(stage_install "$BUILD_DIR")

expected_files "${PACKAGES[@]}" >"$SCRATCH_DIR/expected"
(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$SCRATCH_DIR/found"
expect_same_lines "installed files" "$SCRATCH_DIR/expected" "$SCRATCH_DIR/found"

while read -r path; do
    [[ -f "$stage/$path" && ! -L "$stage/$path" ]] || continue
    case "$path" in
        usr/bin/*) want_mode=755 ;;
        *) want_mode=644 ;;
    esac
    mode=$(stat -c %a "$stage/$path")
    [[ "$mode" == "$want_mode" ]] || fail "$path has mode $mode, expected $want_mode"
done <"$SCRATCH_DIR/expected"

# Every header of urg/include/urg is installed, and nothing else is: a new public header
# needs its line in files-liburg-dev.txt, a private one never gets there.
(cd "$SOURCE_DIR/urg/include" && find urg -type f | sed 's|^|usr/include/|' | LC_ALL=C sort) \
    >"$SCRATCH_DIR/public-headers"
grep '^usr/include/' "$SCRATCH_DIR/found" >"$SCRATCH_DIR/installed-headers" || true
expect_same_lines "public headers and installed headers" "$SCRATCH_DIR/public-headers" \
    "$SCRATCH_DIR/installed-headers"

# The library under its SONAME: the file, the link ldconfig would make, the link to build with.
lib_dir="$stage/usr/$LIBDIR"
library="$lib_dir/liburg.so.$VERSION"
if [[ -f "$library" ]]; then
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [[ "$soname" == liburg.so.0 ]] || fail "liburg.so.$VERSION has SONAME '$soname', expected liburg.so.0"
fi
for link in liburg.so.0:liburg.so.$VERSION liburg.so:liburg.so.0; do
    name=${link%%:*}
    target=${link#*:}
    [[ ! -e "$lib_dir/$name" || "$(readlink "$lib_dir/$name")" == "$target" ]] ||
        fail "$name links to '$(readlink "$lib_dir/$name")', expected $target"
done

# The viewer, urg-info and urg-record link liburg.so.0 and find it in the system's folder (no run path
# into the build folder); the simulator shares only the codec, built in.
for program in tarvik urg-sim urg-info urg-record; do
    binary="$stage/usr/bin/$program"
    [[ -f "$binary" ]] || continue
    file -b "$binary" | grep -q '^ELF .* executable' ||
        fail "$program is not an ELF executable: $(file -b "$binary")"
    readelf -d "$binary" >"$SCRATCH_DIR/dynamic"
    if [[ "$program" == urg-sim ]]; then
        ! grep -q 'NEEDED.*\[liburg' "$SCRATCH_DIR/dynamic" || fail "urg-sim links liburg"
    else
        grep -q 'NEEDED.*\[liburg\.so\.0\]' "$SCRATCH_DIR/dynamic" || fail "$program does not link liburg.so.0"
    fi
    ! grep -qE '\((RPATH|RUNPATH)\)' "$SCRATCH_DIR/dynamic" ||
        fail "installed $program has a run path: $(grep -E 'RPATH|RUNPATH' "$SCRATCH_DIR/dynamic")"
done

# The staged simulator runs on its own: nothing points back into the build folder.
sim="$stage/usr/bin/urg-sim"
if [[ -x "$sim" ]]; then
    if ! "$sim" --help >"$SCRATCH_DIR/help" 2>&1; then
        fail "staged urg-sim --help failed: $(head -n 3 "$SCRATCH_DIR/help")"
    fi
    expect_contains "staged urg-sim --help" "--fault" "$SCRATCH_DIR/help"
fi
info="$stage/usr/bin/urg-info"
if [[ -x "$info" ]]; then
    staged_env "$stage" "$info" --help >"$SCRATCH_DIR/info-help" 2>&1 ||
        fail "staged urg-info --help failed: $(head -n 3 "$SCRATCH_DIR/info-help")"
    expect_contains "staged urg-info --help" "Usage: urg-info [DEVICE]" "$SCRATCH_DIR/info-help"
fi

rule=usr/lib/udev/rules.d/60-tarvik-sensor.rules
if [[ -f "$stage/$rule" ]]; then
    cmp -s "$SOURCE_DIR/packaging/60-tarvik-sensor.rules" "$stage/$rule" ||
        fail "$rule differs from packaging/60-tarvik-sensor.rules"
fi

for page in tarvik.1 urg-sim.1 urg-info.1 urg-record.1; do
    installed="$stage/usr/share/man/man1/$page.gz"
    [[ -f "$installed" ]] || continue
    gzip -dc "$installed" | cmp -s "$SOURCE_DIR/docs/man/$page" - ||
        fail "$page.gz does not hold docs/man/$page"
done

finish
