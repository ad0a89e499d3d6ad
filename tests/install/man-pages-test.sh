#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installed man pages: they render without a warning, man-db can index them, they have
# the sections a reader looks for, tarvik(1) quotes the program's messages exactly,
# urg-sim(1) documents the same options and faults as `urg-sim --help`, urg-info(1) the
# names urg-info prints, in its order, and urg-record(1) and urg-bridge(1) every option of
# their --help.
set -euo pipefail
source "$(dirname "$0")/install-test-lib.sh" "$@"

stage=$(stage_install "$BUILD_DIR")
man_dir="$stage/usr/share/man/man1"

declare -A SECTIONS=(
    [tarvik.1]="NAME|SYNOPSIS|DESCRIPTION|SENSOR|FILES|ENVIRONMENT|EXIT STATUS|DIAGNOSTICS|SEE ALSO"
    [urg-sim.1]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|ENVIRONMENT|EXAMPLES|SEE ALSO"
    [urg-info.1]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|OUTPUT|ENVIRONMENT|EXIT STATUS|DIAGNOSTICS|EXAMPLES|SEE ALSO"
    [urg-record.1]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|SIGNALS|ENVIRONMENT|EXIT STATUS|DIAGNOSTICS|EXAMPLES|SEE ALSO"
    [urg-bridge.1]="NAME|SYNOPSIS|DESCRIPTION|CHANNELS|OPTIONS|CLIENTS|SIGNALS|ENVIRONMENT|EXIT STATUS|DIAGNOSTICS|EXAMPLES|SEE ALSO"
)
declare -A NAME_LINE=(
    [tarvik.1]="tarvik - "
    [urg-sim.1]="urg-sim - "
    [urg-info.1]="urg-info - "
    [urg-record.1]="urg-record - "
    [urg-bridge.1]="urg-bridge - "
)

for page in tarvik.1 urg-sim.1 urg-info.1 urg-record.1 urg-bridge.1; do
    file="$man_dir/$page.gz"
    if [[ ! -f "$file" ]]; then
        fail "$page.gz is not installed"
        continue
    fi
    rendered="$SCRATCH_DIR/$page.txt"
    if ! MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$file" >"$rendered" 2>"$SCRATCH_DIR/stderr" ||
        [[ -s "$SCRATCH_DIR/stderr" ]]; then
        fail "man -l $page warns:"
        cat "$SCRATCH_DIR/stderr" >&2
    fi
    # groff's full warning set catches what man's default set lets through.
    if ! gzip -dc "$file" | groff -man -ww -z 2>"$SCRATCH_DIR/stderr" || [[ -s "$SCRATCH_DIR/stderr" ]]; then
        fail "groff -ww $page warns:"
        cat "$SCRATCH_DIR/stderr" >&2
    fi
    # The NAME line feeds whatis and apropos.
    lexgrog "$file" >"$SCRATCH_DIR/whatis" 2>&1 || fail "lexgrog cannot parse $page: $(cat "$SCRATCH_DIR/whatis")"
    expect_contains "whatis entry of $page" "\"${NAME_LINE[$page]}" "$SCRATCH_DIR/whatis"

    # The footer names the version being installed.
    gzip -dc "$file" | grep -q "^\.TH .* \"Tarvik ${VERSION//./\\.}\"" ||
        fail "the .TH line of $page does not name Tarvik $VERSION"

    IFS='|' read -r -a wanted <<<"${SECTIONS[$page]}"
    for section in "${wanted[@]}"; do
        grep -qx "$section" "$rendered" || fail "$page has no section $section"
    done
done

# The page quotes the lines tarvik prints as the program holds them, and its fixed settings.
tarvik_page="$SCRATCH_DIR/tarvik.1.txt"
tarvik="$stage/usr/bin/tarvik"
for text in "UrgCtrl::connect: " "Error opening " " for writing" "Error writing "; do
    expect_contains "tarvik(1)" "$text" "$tarvik_page"
    [[ ! -f "$tarvik" ]] || grep -qaF -- "$text" "$tarvik" || fail "tarvik holds no text \"$text\""
done
for text in "/dev/ttyACM0" "115200" "URG_DEVICE" "data-001.txt" "dialout" "udevadm control --reload"; do
    expect_contains "tarvik(1)" "$text" "$tarvik_page"
done

# Every option and fault of urg-sim --help is on the page, and the page has no others.
# help_faults FILE: the names in the --help text's fault list, the least indented lines
# between "--fault" and the next option.
help_faults() {
    awk '$1 == "--fault" { inside = 1; next }
         inside && $1 ~ /^--/ { inside = 0 }
         inside && NF > 0 { indent = match($0, /[^ ]/); names[NR] = $1; at[NR] = indent
                            if (least == 0 || indent < least) least = indent }
         END { for (n in names) if (at[n] == least) print names[n] }' "$1" |
        sed 's/=.*//' | LC_ALL=C sort
}
# page_faults FILE: the tags of the list under the page's --fault item.
page_faults() {
    awk '/^\.BI \\-\\-fault/ { inside = 1; previous = $0; next }
         inside && /^\.RE/ { exit }
         inside && previous == ".TP" { print $2 }
         { previous = $0 }' "$1" | sed 's/\\-/-/g; s/=.*//' | LC_ALL=C sort
}
options() { grep -oE -- '--[a-z][a-z-]+' "$1" | LC_ALL=C sort -u; }
sim="$stage/usr/bin/urg-sim"
if [[ -x "$sim" ]]; then
    "$sim" --help >"$SCRATCH_DIR/help" 2>&1 || fail "urg-sim --help exits with status $?"
    options "$SCRATCH_DIR/help" >"$SCRATCH_DIR/help-options"
    options "$SCRATCH_DIR/urg-sim.1.txt" >"$SCRATCH_DIR/page-options"
    expect_same_lines "options of urg-sim --help and urg-sim(1)" \
        "$SCRATCH_DIR/help-options" "$SCRATCH_DIR/page-options"
    help_faults "$SCRATCH_DIR/help" >"$SCRATCH_DIR/help-faults"
    gzip -dc "$man_dir/urg-sim.1.gz" >"$SCRATCH_DIR/urg-sim.1"
    page_faults "$SCRATCH_DIR/urg-sim.1" >"$SCRATCH_DIR/page-faults"
    [[ -s "$SCRATCH_DIR/help-faults" ]] || fail "no fault list found in urg-sim --help"
    expect_same_lines "faults of urg-sim --help and urg-sim(1)" \
        "$SCRATCH_DIR/help-faults" "$SCRATCH_DIR/page-faults"
else
    fail "urg-sim is not installed"
fi

# urg-info(1) names every line urg-info prints, in the order it prints them, and quotes its
# marks as urg-info prints them. The staged urg-info asks the staged simulator, and a
# sensor whose VV reply lacks FIRM and has a wrong sum on SERI; its usage text and its
# failure line show the rest.
info="$stage/usr/bin/urg-info"
info_page="$SCRATCH_DIR/urg-info.1.txt"
quirky_sensor="$BUILD_DIR/tests/install/quirky_sensor"
printed="$SCRATCH_DIR/info-printed"
if [[ -x "$info" ]]; then
    staged_env "$stage" "$quirky_sensor" "$info" >"$printed" 2>&1 ||
        fail "staged urg-info against quirky_sensor failed: $(cat "$printed")"
    staged_env "$stage" "$info" --help >>"$printed" 2>&1 || fail "urg-info --help exits with status $?"
    staged_env "$stage" "$info" "$SCRATCH_DIR/no-such-port" >>"$printed" 2>&1 && fail "urg-info on a missing port exits with status 0"
fi
for text in "urg-info: " " (sum wrong)" "(not sent)" "URG_DEVICE" "/dev/ttyACM0"; do
    expect_contains "urg-info(1)" "$text" "$info_page"
    [[ ! -f "$info" ]] || expect_contains "what urg-info prints" "$text" "$printed"
done
# page_names FILE: the tags of the items in the page's OUTPUT section.
page_names() {
    awk '/^\.SH / { inside = ($2 == "OUTPUT"); next }
         inside && previous == ".TP" && /^\.B / { sub(/^\.B /, ""); print }
         { previous = $0 }' "$1" | sed 's/\\-/-/g'
}
if [[ -x "$info" && -x "$sim" ]]; then
    if staged_env "$stage" "$sim" --exec "$info" >"$SCRATCH_DIR/info-output" 2>"$SCRATCH_DIR/info-stderr"; then
        sed 's/: .*//' "$SCRATCH_DIR/info-output" >"$SCRATCH_DIR/printed-names"
        gzip -dc "$man_dir/urg-info.1.gz" >"$SCRATCH_DIR/urg-info.1"
        page_names "$SCRATCH_DIR/urg-info.1" >"$SCRATCH_DIR/page-names"
        expect_same_lines "names urg-info prints and urg-info(1) lists" \
            "$SCRATCH_DIR/printed-names" "$SCRATCH_DIR/page-names"
    else
        fail "staged urg-info against the staged urg-sim failed: $(cat "$SCRATCH_DIR/info-stderr")"
    fi
else
    fail "urg-info is not installed"
fi

# Every option of urg-record --help and urg-bridge --help is on the program's page; the
# pages name other programs' options too, in their examples.
for program in urg-record urg-bridge; do
    binary="$stage/usr/bin/$program"
    if [[ -x "$binary" ]]; then
        staged_env "$stage" "$binary" --help >"$SCRATCH_DIR/$program-help" 2>&1 ||
            fail "$program --help exits with status $?"
        options "$SCRATCH_DIR/$program-help" >"$SCRATCH_DIR/$program-help-options"
        options "$SCRATCH_DIR/$program.1.txt" >"$SCRATCH_DIR/$program-page-options"
        missing=$(LC_ALL=C comm -23 "$SCRATCH_DIR/$program-help-options" "$SCRATCH_DIR/$program-page-options")
        [[ -z "$missing" ]] || fail "options of $program --help missing from $program(1): $missing"
    else
        fail "$program is not installed"
    fi
done

finish
