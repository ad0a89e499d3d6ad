#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# NEWS.md made into Debian's changelog format (packaging/DebianChangelog.cmake): entries,
# dates, items wrapped to 80 columns, the signature, the characters a CMake list would eat,
# NEWS.md files that must stop the build, and NEWS.md itself, each read back by dpkg's parser.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

cat >"$SCRATCH_DIR/make-changelog.cmake" <<EOF
include("$SOURCE_DIR/packaging/DebianChangelog.cmake")
debian_changelog("\${NEWS}" tarvik "\${MAINTAINER}" changelog)
file(WRITE "\${OUT}" "\${changelog}")
EOF

# changelog_of NEWS_FILE [MAINTAINER]: the changelog made from NEWS_FILE, on standard output
# (the error on standard error, status 1, when it is refused).
changelog_of() {
    rm -f "$SCRATCH_DIR/out"
    cmake -DNEWS="$1" -DMAINTAINER="${2:-Ann Example <ann@example.org>}" -DOUT="$SCRATCH_DIR/out" \
        -P "$SCRATCH_DIR/make-changelog.cmake" >"$SCRATCH_DIR/cmake.log" 2>&1 ||
        { cat "$SCRATCH_DIR/cmake.log" >&2; return 1; }
    cat "$SCRATCH_DIR/out"
}

# expect_changelog WHAT NEWS_TEXT EXPECTED_TEXT [MAINTAINER]: NEWS_TEXT gives EXPECTED_TEXT
# exactly, and dpkg-parsechangelog reads it.
expect_changelog() {
    printf '%s' "$2" >"$SCRATCH_DIR/NEWS.md"
    printf '%s' "$3" >"$SCRATCH_DIR/expected"
    if ! changelog_of "$SCRATCH_DIR/NEWS.md" "${4:-}" >"$SCRATCH_DIR/changelog" 2>"$SCRATCH_DIR/error"; then
        fail "$1: refused: $(grep -v '^$' "$SCRATCH_DIR/error" | head -n 3)"
        return
    fi
    expect_same_lines "$1" "$SCRATCH_DIR/expected" "$SCRATCH_DIR/changelog"
    dpkg-parsechangelog -l "$SCRATCH_DIR/changelog" --all >/dev/null 2>"$SCRATCH_DIR/parse-error" ||
        fail "$1: dpkg-parsechangelog: $(head -n 2 "$SCRATCH_DIR/parse-error")"
}

# expect_refused WHAT NEWS_TEXT MESSAGE: NEWS_TEXT gives no changelog, and the error says MESSAGE.
expect_refused() {
    printf '%s' "$2" >"$SCRATCH_DIR/NEWS.md"
    if changelog_of "$SCRATCH_DIR/NEWS.md" >/dev/null 2>"$SCRATCH_DIR/error"; then
        fail "$1: made a changelog"
    else
        tr -s ' \n' ' ' <"$SCRATCH_DIR/error" >"$SCRATCH_DIR/error-line"
        expect_contains "$1" "$3" "$SCRATCH_DIR/error-line"
    fi
}

expect_changelog "two released entries" '# News

About this file, not in the changelog.

## 0.2.0 (2027-03-01)

- Faster.

## 0.1.0 (2024-02-29)

The first version.
' 'tarvik (0.2.0) unstable; urgency=medium

  * Faster.

 -- Ann Example <ann@example.org>  Mon, 01 Mar 2027 00:00:00 +0000

tarvik (0.1.0) unstable; urgency=medium

  * The first version.

 -- Ann Example <ann@example.org>  Thu, 29 Feb 2024 00:00:00 +0000
'

# Items and paragraphs are filled anew; ;, [ and ] and \ survive, code and emphasis marks go.
expect_changelog "items wrapped to 80 columns" '## 1.0.0 (2026-12-31)

A paragraph of several lines that goes on long enough to be wrapped,
  with `code`, **emphasis**; a semicolon, [brackets] and a back\slash.
- An item whose words fill more than one line of the changelog, so that its second line starts
  four columns in, as Debian'"'"'s own changelogs have them, and no line is longer than 80.
  - An item within that one, long enough to be wrapped too, under the dash and two columns in.
- Last.
' 'tarvik (1.0.0) unstable; urgency=medium

  * A paragraph of several lines that goes on long enough to be wrapped, with
    code, emphasis; a semicolon, [brackets] and a back\slash.
  * An item whose words fill more than one line of the changelog, so that its
    second line starts four columns in, as Debian'"'"'s own changelogs have them,
    and no line is longer than 80.
    - An item within that one, long enough to be wrapped too, under the dash
      and two columns in.
  * Last.

 -- Ann Example <ann@example.org>  Thu, 31 Dec 2026 00:00:00 +0000
'

# An unreleased entry is dated by SOURCE_DATE_EPOCH; without an address the signature's is one
# at .invalid, so that only the Maintainer field says it is missing.
SOURCE_DATE_EPOCH=1798761600 expect_changelog "unreleased, no address" '## 0.3.0 (unreleased)

- Coming.
' 'tarvik (0.3.0) UNRELEASED; urgency=medium

  * Coming.

 -- Tarvik developers <not-set@maintainer.invalid>  Fri, 01 Jan 2027 00:00:00 +0000
' "Tarvik developers"

# Without SOURCE_DATE_EPOCH, by the file's last change: the same file, the same date.
printf '## 0.3.0 (unreleased)\n\n- Coming.\n' >"$SCRATCH_DIR/NEWS.md"
touch -d @1798848000 "$SCRATCH_DIR/NEWS.md"
(unset SOURCE_DATE_EPOCH; changelog_of "$SCRATCH_DIR/NEWS.md") >"$SCRATCH_DIR/changelog" || true
expect_contains "unreleased, dated by the file" "  Sat, 02 Jan 2027 00:00:00 +0000" "$SCRATCH_DIR/changelog"

expect_refused "a heading without its date" '## 0.1.0

- x
' "'## 0.1.0' is not a heading '## VERSION (YYYY-MM-DD)' or '## VERSION (unreleased)'"
expect_refused "a date not in ISO form" '## 0.1.0 (3 Jan 2027)

- x
' "version 0.1.0 is dated '3 Jan 2027', neither YYYY-MM-DD nor unreleased"
expect_refused "no entry" '# News
' "has no entry '## VERSION (...)'"
SOURCE_DATE_EPOCH=yesterday expect_refused "SOURCE_DATE_EPOCH not a number" '## 0.1.0 (unreleased)

- x
' "SOURCE_DATE_EPOCH is 'yesterday', not a number of seconds"

# The project's own NEWS.md: dpkg reads all of it, and no line is too long.
if changelog_of "$SOURCE_DIR/NEWS.md" >"$SCRATCH_DIR/changelog" 2>"$SCRATCH_DIR/error"; then
    dpkg-parsechangelog -l "$SCRATCH_DIR/changelog" --all >/dev/null 2>"$SCRATCH_DIR/parse-error" ||
        fail "NEWS.md's changelog: dpkg-parsechangelog: $(head -n 2 "$SCRATCH_DIR/parse-error")"
    awk 'length > 80 { print FILENAME ":" FNR ": " length " columns" }' "$SCRATCH_DIR/changelog" \
        >"$SCRATCH_DIR/long-lines"
    [[ ! -s "$SCRATCH_DIR/long-lines" ]] || fail "NEWS.md's changelog: $(cat "$SCRATCH_DIR/long-lines")"
else
    fail "NEWS.md gives no changelog: $(grep -v '^$' "$SCRATCH_DIR/error" | head -n 3)"
fi

finish
