#!/usr/bin/env bash
# `cmake --install` into a staging folder: exactly the expected files, with the right modes,
# programs that run from there, and the udev rule as written.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

stage=$(stage_install "$BUILD_DIR")

(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$SCRATCH_DIR/found"
expect_same_lines "installed files" "$TEST_DIR/expected-files.txt" "$SCRATCH_DIR/found"

while read -r path; do
    [[ -e "$stage/$path" ]] || continue
    case "$path" in
        usr/bin/*) want_mode=755 ;;
        *) want_mode=644 ;;
    esac
    mode=$(stat -c %a "$stage/$path")
    [[ "$mode" == "$want_mode" ]] || fail "$path has mode $mode, expected $want_mode"
done <"$TEST_DIR/expected-files.txt"

for program in tarvik urg-sim urg-info; do
    binary="$stage/usr/bin/$program"
    [[ -f "$binary" ]] || continue
    file -b "$binary" | grep -q '^ELF .* executable' ||
        fail "$program is not an ELF executable: $(file -b "$binary")"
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
    "$info" --help >"$SCRATCH_DIR/info-help" 2>&1 ||
        fail "staged urg-info --help failed: $(head -n 3 "$SCRATCH_DIR/info-help")"
    expect_contains "staged urg-info --help" "Usage: urg-info [DEVICE]" "$SCRATCH_DIR/info-help"
fi

rule=usr/lib/udev/rules.d/60-tarvik-sensor.rules
if [[ -f "$stage/$rule" ]]; then
    cmp -s "$SOURCE_DIR/packaging/60-tarvik-sensor.rules" "$stage/$rule" ||
        fail "$rule differs from packaging/60-tarvik-sensor.rules"
fi

for page in tarvik.1 urg-sim.1 urg-info.1; do
    installed="$stage/usr/share/man/man1/$page.gz"
    [[ -f "$installed" ]] || continue
    gzip -dc "$installed" | cmp -s "$SOURCE_DIR/docs/man/$page" - ||
        fail "$page.gz does not hold docs/man/$page"
done

finish
