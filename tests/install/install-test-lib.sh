# Shared by the install tests: their arguments, a private scratch folder, staged installs
# and checks that name what they found. A test script, run with `set -euo pipefail` as
#   SCRIPT BUILD_DIR SOURCE_DIR VERSION
# sources it with its own arguments: source "$(dirname "$0")/install-test-lib.sh" "$@"

BUILD_DIR=$1
SOURCE_DIR=$2
VERSION=$3
TEST_DIR=$(dirname "$0")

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
