#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# `cpack -G DEB` from the build folder: four packages in Debian's layout for a shared
# library. tarvik (the programs), liburg0 (the shared library under its SONAME, with the
# ldconfig trigger and a shlibs file), liburg-dev (what building against it needs) and
# python3-urg (the Python module, where Debian's python3 finds it), each
# holding exactly its installed files below /usr, owned by root, with its dependencies, no
# maintainer scripts (the udev rule is installed, never activated), programs that run once
# unpacked, and nothing lintian reports beyond what only the owner can decide.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

# cpack builds in its own folder, so parallel runs never share one.
if ! cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$SCRATCH_DIR/out" \
    >"$SCRATCH_DIR/cpack.log" 2>&1; then
    cat "$SCRATCH_DIR/cpack.log" >&2
    fail "cpack -G DEB failed"
    finish
fi
arch=$(dpkg --print-architecture)
(cd "$SCRATCH_DIR/out" && ls -- *.deb | LC_ALL=C sort) >"$SCRATCH_DIR/deb-files"
for package in "${DEB_PACKAGES[@]}"; do
    echo "${package}_${VERSION}_$arch.deb"
done | LC_ALL=C sort >"$SCRATCH_DIR/expected-deb-files"
expect_same_lines "package files" "$SCRATCH_DIR/expected-deb-files" "$SCRATCH_DIR/deb-files"

declare -A SECTION=([tarvik]="science|utils" [liburg0]=libs [liburg-dev]=libdevel [python3-urg]=python)
# Alternatives each Depends must name; OpenGL comes as libgl1 or, linked through GLVND, as
# libopengl0 with libglx0.
declare -A NEEDS=(
    [tarvik]="liburg0 libglut3.12 libglu1-mesa libgl1|libopengl0 libc6"
    [liburg0]="libc6 libstdc++6"
    [liburg-dev]="liburg0"
    [python3-urg]="liburg0 python3 python3-numpy libc6"
)
# The control files beyond control and md5sums: liburg0's for the library cache,
# python3-urg's for the byte-compiled files.
declare -A CONTROL_FILES=([tarvik]="" [liburg0]="shlibs triggers" [liburg-dev]="" [python3-urg]="postinst prerm")

# The packages' maintainer, as configured: the Maintainer field and the changelog's signature.
MAINTAINER=$(cache_value TARVIK_MAINTAINER)
# has_address MAINTAINER: whether MAINTAINER ends in an address, "Name <user@host>".
has_address() {
    local address='<[^<>@ ]+@[^<>@ ]+>$'
    [[ "$1" =~ $address ]]
}

# field NAME: the control field NAME of the package at hand ($deb).
field() { dpkg-deb -f "$deb" "$1"; }

for package in "${DEB_PACKAGES[@]}"; do
    deb="$SCRATCH_DIR/out/${package}_${VERSION}_$arch.deb"
    [[ -f "$deb" ]] || continue
    dpkg-deb -c "$deb" >"$SCRATCH_DIR/contents"
    awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$SCRATCH_DIR/contents" | LC_ALL=C sort \
        >"$SCRATCH_DIR/files"
    expected_files "$package" >"$SCRATCH_DIR/expected"
    expect_same_lines "files in $package" "$SCRATCH_DIR/expected" "$SCRATCH_DIR/files"
    awk '$2 != "root/root" { print $2, $6 }' "$SCRATCH_DIR/contents" >"$SCRATCH_DIR/not-root"
    [[ ! -s "$SCRATCH_DIR/not-root" ]] || fail "$package: files not owned by root: $(cat "$SCRATCH_DIR/not-root")"
    awk '$1 !~ /^[dl]/ { want = ($6 ~ /usr\/bin\//) ? "-rwxr-xr-x" : "-rw-r--r--"
                         if ($1 != want) print $1, $6 }' "$SCRATCH_DIR/contents" >"$SCRATCH_DIR/bad-modes"
    [[ ! -s "$SCRATCH_DIR/bad-modes" ]] || fail "$package: files with wrong modes: $(cat "$SCRATCH_DIR/bad-modes")"

    [[ "$(field Package)" == "$package" ]] || fail "$package: Package is '$(field Package)'"
    [[ "$(field Architecture)" == "$arch" ]] || fail "$package: Architecture is '$(field Architecture)'"
    [[ "$(field Maintainer)" == "$MAINTAINER" ]] ||
        fail "$package: Maintainer is '$(field Maintainer)', TARVIK_MAINTAINER '$MAINTAINER'"
    [[ "$(field Section)" =~ ^(${SECTION[$package]})$ ]] || fail "$package: Section is '$(field Section)'"
    [[ "$(field Version)" == "$VERSION" ]] || fail "$package: Version is '$(field Version)', expected $VERSION"
    [[ -n "$(field Description)" ]] || fail "$package: no Description"
    depends=$(field Depends)
    for alternatives in ${NEEDS[$package]}; do
        names=$(sed 's/[.+]/\\&/g' <<<"$alternatives")
        pattern="[, |]($names)[ ,(]"
        [[ ",$depends," =~ $pattern ]] || fail "$package: Depends lacks $alternatives: $depends"
    done
    # The programs and the headers work with the library of their own build only.
    if [[ "$package" != liburg0 ]]; then
        [[ ",$depends," == *"liburg0 (= $VERSION),"* ]] ||
            fail "$package: Depends lacks liburg0 (= $VERSION): $depends"
    fi

    rm -rf "$SCRATCH_DIR/control"
    dpkg-deb -e "$deb" "$SCRATCH_DIR/control"
    (cd "$SCRATCH_DIR/control" && ls | { grep -vxE 'control|md5sums' || true; } | LC_ALL=C sort | xargs) \
        >"$SCRATCH_DIR/extra"
    [[ "$(cat "$SCRATCH_DIR/extra")" == "${CONTROL_FILES[$package]}" ]] ||
        fail "$package has control files '$(cat "$SCRATCH_DIR/extra")', expected '${CONTROL_FILES[$package]}'"
    if [[ "$package" == liburg0 ]]; then
        # ldconfig runs once dpkg is done, by trigger; programs built against liburg.so.0
        # depend on this package from this version on.
        [[ "$(cat "$SCRATCH_DIR/control/triggers" 2>/dev/null)" == "activate-noawait ldconfig" ]] ||
            fail "liburg0: triggers is '$(cat "$SCRATCH_DIR/control/triggers" 2>/dev/null)'"
        [[ "$(cat "$SCRATCH_DIR/control/shlibs" 2>/dev/null)" == "liburg 0 liburg0 (>= $VERSION)" ]] ||
            fail "liburg0: shlibs is '$(cat "$SCRATCH_DIR/control/shlibs" 2>/dev/null)'"
    fi
    dpkg-deb -x "$deb" "$SCRATCH_DIR/root"

    # The licence as packaging/copyright states it, and the changelog made from NEWS.md:
    # compressed without a name or time stamp (the same sources give the same bytes), its
    # newest entry this version's, signed by the maintainer when TARVIK_MAINTAINER has an
    # address, read by dpkg's own parser.
    doc="$SCRATCH_DIR/root/usr/share/doc/$package"
    cmp -s "$SOURCE_DIR/packaging/copyright" "$doc/copyright" ||
        fail "$package: usr/share/doc/$package/copyright differs from packaging/copyright"
    if [[ -f "$doc/changelog.gz" ]]; then
        gzip_header=$(od -An -tx1 -N8 "$doc/changelog.gz" | tr -d ' \n')
        [[ "$gzip_header" == 1f8b080000000000 ]] ||
            fail "$package: changelog.gz has a name or a time stamp (header $gzip_header)"
        gzip -dc "$doc/changelog.gz" >"$SCRATCH_DIR/changelog"
        if dpkg-parsechangelog -l "$SCRATCH_DIR/changelog" >"$SCRATCH_DIR/changelog-fields" 2>&1; then
            expect_contains "$package's changelog" "Source: tarvik" "$SCRATCH_DIR/changelog-fields"
            expect_contains "$package's changelog" "Version: $VERSION" "$SCRATCH_DIR/changelog-fields"
            if has_address "$MAINTAINER"; then
                expect_contains "$package's changelog" "Maintainer: $MAINTAINER" "$SCRATCH_DIR/changelog-fields"
            fi
        else
            fail "$package: dpkg-parsechangelog cannot read changelog.gz: $(head -n 3 "$SCRATCH_DIR/changelog-fields")"
        fi
    fi
done

# Unpacked (and stripped), the simulator and urg-info still run, with the unpacked library.
for program in urg-sim urg-info; do
    staged_env "$SCRATCH_DIR/root" "$SCRATCH_DIR/root/usr/bin/$program" --help >"$SCRATCH_DIR/help" 2>&1 ||
        fail "unpacked $program --help failed: $(head -n 3 "$SCRATCH_DIR/help")"
done

# Unpacked, the Python module imports in a shell with nothing of the build's around it
# (but a sanitizer build's runtimes, which must come before Python's own).
if ! env -i LD_LIBRARY_PATH="$SCRATCH_DIR/root/usr/$LIBDIR" \
    ${SANITIZER_PRELOAD:+LD_PRELOAD="$SANITIZER_PRELOAD" ASAN_OPTIONS=detect_leaks=0} \
    PYTHONPATH="$SCRATCH_DIR/root/usr/lib/python3/dist-packages" "${PYTHON:-/usr/bin/python3}" -c \
    'import urg, sys; sys.exit(0 if urg.__file__.startswith(sys.argv[1]) else 1)' \
    "$SCRATCH_DIR/root" >"$SCRATCH_DIR/import" 2>&1; then
    fail "unpacked python3-urg does not import: $(head -n 3 "$SCRATCH_DIR/import")"
fi

# lintian, Debian's package checker: the one finding allowed is what only the owner can give,
# the maintainer's address. While TARVIK_MAINTAINER has none, each package gets exactly
# malformed-contact; once it has one, no package gets anything.
if ! command -v lintian >/dev/null; then
    fail "lintian not found (scripts/install-deps test installs it)"
    finish
fi
lintian --allow-root "$SCRATCH_DIR"/out/*.deb >"$SCRATCH_DIR/lintian" 2>&1 || true
# The field's value follows the tag; which value is checked above.
sed -E 's/^(E: [^ ]+ malformed-contact Maintainer) .*/\1/' "$SCRATCH_DIR/lintian" | LC_ALL=C sort \
    >"$SCRATCH_DIR/lintian-findings"
if ! has_address "$MAINTAINER"; then
    for package in "${DEB_PACKAGES[@]}"; do
        echo "E: $package: malformed-contact Maintainer"
    done
fi | LC_ALL=C sort >"$SCRATCH_DIR/lintian-expected"
expect_same_lines "lintian's findings" "$SCRATCH_DIR/lintian-expected" "$SCRATCH_DIR/lintian-findings"

finish
