#!/usr/bin/env bash
# `cpack -G DEB` from the build folder: a package named tarvik that holds exactly the
# installed files below /usr, owned by root, with its library dependencies, no maintainer
# scripts (the udev rule is installed, never activated) and programs that run once unpacked.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

# cpack builds in its own folder, so parallel runs never share one.
if ! cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$SCRATCH_DIR/out" \
    >"$SCRATCH_DIR/cpack.log" 2>&1; then
    cat "$SCRATCH_DIR/cpack.log" >&2
    fail "cpack -G DEB failed"
    finish
fi
shopt -s nullglob
debs=("$SCRATCH_DIR"/out/*.deb)
if ((${#debs[@]} != 1)); then
    fail "cpack made ${#debs[@]} .deb files, expected one"
    finish
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ "$(basename "$deb")" == tarvik_*_"$arch".deb ]] || fail "package file is named $(basename "$deb")"

dpkg-deb -c "$deb" >"$SCRATCH_DIR/contents"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$SCRATCH_DIR/contents" | LC_ALL=C sort \
    >"$SCRATCH_DIR/files"
expect_same_lines "files in the package" "$TEST_DIR/expected-files.txt" "$SCRATCH_DIR/files"
awk '$2 != "root/root" { print $2, $6 }' "$SCRATCH_DIR/contents" >"$SCRATCH_DIR/not-root"
[[ ! -s "$SCRATCH_DIR/not-root" ]] || fail "files not owned by root: $(cat "$SCRATCH_DIR/not-root")"
awk '$1 !~ /^d/ { want = ($6 ~ /usr\/bin\//) ? "-rwxr-xr-x" : "-rw-r--r--"
                  if ($1 != want) print $1, $6 }' "$SCRATCH_DIR/contents" >"$SCRATCH_DIR/bad-modes"
[[ ! -s "$SCRATCH_DIR/bad-modes" ]] || fail "files with wrong modes: $(cat "$SCRATCH_DIR/bad-modes")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == tarvik ]] || fail "Package is '$(field Package)'"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture is '$(field Architecture)'"
[[ "$(field Maintainer)" == "Tarvik developers" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ "$(field Section)" =~ ^(science|utils)$ ]] || fail "Section is '$(field Section)'"
[[ "$(field Version)" == "$VERSION" ]] || fail "Version is '$(field Version)', expected $VERSION"
[[ -n "$(field Description)" ]] || fail "no Description"
# OpenGL comes as libgl1 or, linked through GLVND, as libopengl0 with libglx0.
depends=$(field Depends)
for alternatives in libglut3.12 libglu1-mesa libgl1\|libopengl0 libc6; do
    pattern="[, |](${alternatives//./\\.})[ ,(]"
    [[ ",$depends," =~ $pattern ]] || fail "Depends lacks $alternatives: $depends"
done

dpkg-deb -e "$deb" "$SCRATCH_DIR/control"
for script in preinst postinst prerm postrm config triggers; do
    [[ ! -e "$SCRATCH_DIR/control/$script" ]] || fail "the package has a $script script"
done

# Unpacked (and stripped), the simulator and urg-info still run.
dpkg-deb -x "$deb" "$SCRATCH_DIR/root"
for program in urg-sim urg-info; do
    "$SCRATCH_DIR/root/usr/bin/$program" --help >"$SCRATCH_DIR/help" 2>&1 ||
        fail "unpacked $program --help failed: $(head -n 3 "$SCRATCH_DIR/help")"
done

finish
