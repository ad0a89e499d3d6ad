# SPDX-License-Identifier: Apache-2.0
# Shared by the install tests: their arguments, a private scratch folder, staged installs
# and checks that name what they found. A test script, run with `set -euo pipefail` as
#   SCRIPT BUILD_DIR SOURCE_DIR VERSION
# sources it with its own arguments: source "$(dirname "$0")/install-test-lib.sh" "$@"

BUILD_DIR=$1
SOURCE_DIR=$2
VERSION=$3
TEST_DIR=$(dirname "$0")

# cache_value NAME: the value of NAME in the build's CMakeCache.txt, empty when unset.
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt"
}
# Where the libraries go below the prefix (lib/<multiarch>), and the build type the CMake
# package's per-configuration file is named after.
LIBDIR=$(cache_value CMAKE_INSTALL_LIBDIR)
BUILD_TYPE=$(cache_value CMAKE_BUILD_TYPE)
BUILD_TYPE_NAME=$(tr '[:upper:]' '[:lower:]' <<<"${BUILD_TYPE:-noconfig}")
# The three packages; the install holds the files of all three.
PACKAGES=(tarvik liburg0 liburg-dev)
# cpack makes those and the Python module's, which installs apart (its component).
DEB_PACKAGES=("${PACKAGES[@]}" python3-urg)
# The Python module's file name ends in its interpreter's suffix.
PYTHON=$(cache_value Python3_EXECUTABLE)
PYTHON_SUFFIX=$("${PYTHON:-/usr/bin/python3}" -c \
    'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))' 2>/dev/null || true)

SCRATCH_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-install-test.XXXXXX")
trap 'rm -rf "$SCRATCH_DIR"' EXIT
FAILURES=0

# fail MESSAGE: records a failed check; the script goes on so one run shows every fault.
fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

# finish: the script's exit status, 1 if any check failed.
finish() {
    if ((FAILURES > 0)); then
        echo "$FAILURES check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# stage_install BUILD_DIR: installs the build with prefix /usr below a new staging folder,
# as the package does, and prints that folder.
stage_install() {
    local stage="$SCRATCH_DIR/stage"
    DESTDIR="$stage" cmake --install "$1" --prefix /usr >"$SCRATCH_DIR/install.log" 2>&1 ||
        { cat "$SCRATCH_DIR/install.log" >&2; return 1; }
    echo "$stage"
}

# expected_files PACKAGE...: the files the packages hold (files-PACKAGE.txt), below the
# prefix, sorted.
expected_files() {
    local package
    for package in "$@"; do
        sed -e "s|@LIBDIR@|$LIBDIR|" -e "s|@VERSION@|$VERSION|" -e "s|@CONFIG@|$BUILD_TYPE_NAME|" \
            -e "s|@PYTHON_SUFFIX@|$PYTHON_SUFFIX|" \
            "$TEST_DIR/files-$package.txt"
    done | LC_ALL=C sort
}

# staged_env STAGE COMMAND...: runs COMMAND with the staged libraries found first, as the
# installed ones are found in the system's folder.
staged_env() {
    local stage=$1
    shift
    LD_LIBRARY_PATH="$stage/usr/$LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"
}

# expect_same_lines WHAT EXPECTED_FILE ACTUAL_FILE: one failure with a diff when they differ.
expect_same_lines() {
    if ! diff -u "$2" "$3" >"$SCRATCH_DIR/diff" 2>&1; then
        fail "$1 differ (- ${2##*/}, + ${3##*/}):"
        cat "$SCRATCH_DIR/diff" >&2
    fi
}

# expect_contains WHAT TEXT FILE: TEXT must appear in FILE, literally.
expect_contains() {
    grep -qF -- "$2" "$3" || fail "$1: \"$2\" not found"
}
