# SPDX-License-Identifier: Apache-2.0
# NEWS.md in Debian's changelog format, for /usr/share/doc/PACKAGE/changelog.gz.
#
# NEWS.md: a heading `## VERSION (YYYY-MM-DD)`, or `## VERSION (unreleased)`, for each version,
# newest first, each followed by paragraphs and `- ` items (`  - ` for an item within one); what
# comes before the first heading is about the file. Each paragraph and item becomes an item of
# the changelog's entry, wrapped to Debian's 80 columns.
#
# An entry dated in its heading carries that date and goes to unstable; an unreleased one goes
# to UNRELEASED, dated by SOURCE_DATE_EPOCH when set, else by NEWS.md's last change (its last
# commit, or its file time outside git), so that the same sources give the same bytes.

set(DEBIAN_CHANGELOG_WIDTH 79)

# Lines of FILE in OUT_VAR as a CMake list, with ;, [, ] and \ stood in for (see
# debian_changelog_restore), since a list would split or join at them.
function(debian_changelog_read_lines file out_var)
    file(READ "${file}" text)
    string(REPLACE "\\" "<BACKSLASH>" text "${text}")
    string(REPLACE ";" "<SEMICOLON>" text "${text}")
    string(REPLACE "[" "<OPEN>" text "${text}")
    string(REPLACE "]" "<CLOSE>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

function(debian_changelog_restore text out_var)
    string(REPLACE "<SEMICOLON>" ";" text "${text}")
    string(REPLACE "<OPEN>" "[" text "${text}")
    string(REPLACE "<CLOSE>" "]" text "${text}")
    string(REPLACE "<BACKSLASH>" "\\" text "${text}")
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# The newest version NEWS_FILE has an entry for, in OUT_VAR (empty when it has none).
function(debian_changelog_newest_version news_file out_var)
    debian_changelog_read_lines("${news_file}" lines)
    set(version "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([^ ]+)")
            set(version "${CMAKE_MATCH_1}")
            break()
        endif()
    endforeach()
    set(${out_var} "${version}" PARENT_SCOPE)
endfunction()

# TEXT filled into lines of DEBIAN_CHANGELOG_WIDTH columns, the first after FIRST_PREFIX, the
# others after REST_PREFIX; appended to the variable OUT_VAR.
function(debian_changelog_fill text first_prefix rest_prefix out_var)
    string(REGEX MATCHALL "[^ ]+" words "${text}")
    set(filled "${${out_var}}")
    set(line "${first_prefix}")
    set(line_has_word FALSE)
    foreach(word IN LISTS words)
        debian_changelog_restore("${line} ${word}" candidate)
        string(LENGTH "${candidate}" candidate_length)
        if(line_has_word AND candidate_length GREATER DEBIAN_CHANGELOG_WIDTH)
            string(APPEND filled "${line}\n")
            set(line "${rest_prefix}${word}")
        elseif(line_has_word)
            string(APPEND line " ${word}")
        else()
            string(APPEND line "${word}")
        endif()
        set(line_has_word TRUE)
    endforeach()
    string(APPEND filled "${line}\n")
    set(${out_var} "${filled}" PARENT_SCOPE)
endfunction()

# The number of days from 1970-01-01 to YEAR-MONTH-DAY (proleptic Gregorian calendar).
function(debian_changelog_days_from_civil year month day out_var)
    # The year taken to begin in March, so that the leap day ends it.
    if(month LESS_EQUAL 2)
        math(EXPR y "${year} - 1")
    else()
        set(y ${year})
    endif()
    math(EXPR era "${y} / 400")
    math(EXPR year_of_era "${y} - ${era} * 400")
    math(EXPR shifted_month "(${month} + 9) % 12")
    math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    set(${out_var} ${days} PARENT_SCOPE)
endfunction()

# SECONDS since 1970 in the form a changelog's trailer takes, "Sun, 03 Jan 2027 17:49:20 +0000",
# in English whatever the locale.
function(debian_changelog_date seconds out_var)
    # string(TIMESTAMP) tells the time SOURCE_DATE_EPOCH says, when it is set.
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${seconds})
    string(TIMESTAMP fields "%w %m %d %Y %H:%M:%S" UTC)
    if(saved_epoch STREQUAL "")
        unset(ENV{SOURCE_DATE_EPOCH})
    else()
        set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
    endif()
    string(REPLACE " " ";" fields "${fields}")
    list(GET fields 0 weekday)
    list(GET fields 1 month)
    math(EXPR month_index "${month} - 1")
    list(GET fields 2 day)
    list(GET fields 3 year)
    list(GET fields 4 time)
    set(weekdays Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET weekdays ${weekday} weekday_name)
    list(GET months ${month_index} month_name)
    set(${out_var} "${weekday_name}, ${day} ${month_name} ${year} ${time} +0000" PARENT_SCOPE)
endfunction()

# When an unreleased entry is dated: SOURCE_DATE_EPOCH, else NEWS_FILE's last change.
function(debian_changelog_unreleased_seconds news_file out_var)
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
            message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a number of seconds")
        endif()
        set(${out_var} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
        return()
    endif()
    get_filename_component(news_dir "${news_file}" DIRECTORY)
    get_filename_component(news_name "${news_file}" NAME)
    find_program(GIT_EXECUTABLE git)
    if(GIT_EXECUTABLE)
        execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct -- "${news_name}"
            WORKING_DIRECTORY "${news_dir}" OUTPUT_VARIABLE seconds ERROR_QUIET
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(seconds MATCHES "^[0-9]+$")
            set(${out_var} ${seconds} PARENT_SCOPE)
            return()
        endif()
    endif()
    file(TIMESTAMP "${news_file}" seconds "%s" UTC)
    set(${out_var} ${seconds} PARENT_SCOPE)
endfunction()

# Who signs the changelog's entries: MAINTAINER, "Name <address>". A trailer must hold an
# address, and the owner gives it; until then it is one at the domain that RFC 2606 keeps
# for addresses that are none, so that the Maintainer field alone says it is missing.
function(debian_changelog_signer maintainer out_var)
    if(maintainer MATCHES "<.*>")
        set(${out_var} "${maintainer}" PARENT_SCOPE)
    else()
        set(${out_var} "${maintainer} <not-set@maintainer.invalid>" PARENT_SCOPE)
    endif()
endfunction()

# The changelog of SOURCE_NAME made from NEWS_FILE, signed by MAINTAINER, in OUT_VAR.
function(debian_changelog news_file source_name maintainer out_var)
    debian_changelog_signer("${maintainer}" signer)
    debian_changelog_read_lines("${news_file}" lines)
    # A line that is not blank, not a heading and not an item goes on the paragraph or item
    # before it; the blank line after the last ends that one too.
    list(APPEND lines "")
    set(changelog "")
    set(in_entry FALSE)
    set(pending "")
    set(trailer "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE " +$" "" line "${line}")
        if(line MATCHES "^## ")
            set(starts TRUE)
        elseif(line MATCHES "^(  )?- " OR line STREQUAL "")
            set(starts TRUE)
        else()
            set(starts FALSE)
        endif()
        if(starts AND NOT pending STREQUAL "")
            if(pending_kind STREQUAL "sub")
                debian_changelog_fill("${pending}" "    - " "      " changelog)
            else()
                debian_changelog_fill("${pending}" "  * " "    " changelog)
            endif()
            set(pending "")
        endif()
        if(line MATCHES "^## ([^ ]+) \\(([^)]*)\\)$")
            set(version "${CMAKE_MATCH_1}")
            set(when "${CMAKE_MATCH_2}")
            if(in_entry)
                string(APPEND changelog "\n${trailer}\n\n")
            endif()
            if(when STREQUAL "unreleased")
                set(distribution UNRELEASED)
                debian_changelog_unreleased_seconds("${news_file}" seconds)
            elseif(when MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
                set(distribution unstable)
                debian_changelog_days_from_civil(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} days)
                math(EXPR seconds "${days} * 86400")
            else()
                message(FATAL_ERROR "${news_file}: version ${version} is dated '${when}', "
                    "neither YYYY-MM-DD nor unreleased")
            endif()
            debian_changelog_date(${seconds} date)
            string(APPEND changelog "${source_name} (${version}) ${distribution}; urgency=medium\n\n")
            set(trailer " -- ${signer}  ${date}")
            set(in_entry TRUE)
        elseif(line MATCHES "^## ")
            message(FATAL_ERROR "${news_file}: '${line}' is not a heading '## VERSION (YYYY-MM-DD)' "
                "or '## VERSION (unreleased)'")
        elseif(NOT in_entry OR line STREQUAL "")
        elseif(line MATCHES "^  - (.*)")
            set(pending "${CMAKE_MATCH_1}")
            set(pending_kind sub)
        elseif(line MATCHES "^- (.*)")
            set(pending "${CMAKE_MATCH_1}")
            set(pending_kind item)
        elseif(pending STREQUAL "")
            set(pending "${line}")
            set(pending_kind item)
        else()
            string(STRIP "${line}" continued)
            string(APPEND pending " ${continued}")
        endif()
    endforeach()
    if(NOT in_entry)
        message(FATAL_ERROR "${news_file} has no entry '## VERSION (...)'")
    endif()
    string(APPEND changelog "\n${trailer}\n")
    # Markdown's marks for code and emphasis mean nothing in a plain-text changelog.
    string(REPLACE "`" "" changelog "${changelog}")
    string(REPLACE "**" "" changelog "${changelog}")
    debian_changelog_restore("${changelog}" changelog)
    set(${out_var} "${changelog}" PARENT_SCOPE)
endfunction()

# Installs NEWS_FILE as DESTINATION/changelog.gz below the install prefix, in Debian's format,
# compressed as Debian's policy asks (gzip -9n: no name, no time stamp), made in WORK_DIR. Run
# by the install rules, so that a package made under SOURCE_DATE_EPOCH is dated by it.
function(debian_changelog_install news_file source_name maintainer gzip destination work_dir)
    debian_changelog("${news_file}" "${source_name}" "${maintainer}" changelog)
    file(WRITE "${work_dir}/changelog" "${changelog}")
    execute_process(COMMAND "${gzip}" -9 -n -c INPUT_FILE "${work_dir}/changelog"
        OUTPUT_FILE "${work_dir}/changelog.gz" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${work_dir}/changelog: ${status}")
    endif()
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}" TYPE FILE
        FILES "${work_dir}/changelog.gz")
endfunction()
