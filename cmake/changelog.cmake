# Run as a script (by changelog.cmake, cpack, the bench tools), or before
# project() reads its version, with today's policies, as the build has them.
if(CMAKE_SCRIPT_MODE_FILE OR NOT PROJECT_NAME)
    cmake_policy(VERSION 3.21...3.25)
endif()

# CHANGELOG.md, read in this one place for everything made of it: each
# "## VERSION - YYYY-MM-DD" heading a release, "## Unreleased" the changes
# since the newest, and under each, "- " items with their indented lines.
#
# divsum_changelog(FILE PREFIX [FORMAT deb|rpm PACKAGE P MAINTAINER M RELEASE R
#                  VERSION V EPOCH E])
# sets PREFIX_NEWEST and PREFIX_NEWEST_DATE (the newest release and its day),
# PREFIX_NEWEST_EPOCH (that day's 00:00 UTC in seconds since 1970, or a
# second after the release before it, made on that day) and
# PREFIX_UNRELEASED (how many items wait under "## Unreleased"); with FORMAT,
# PREFIX_TEXT, the releases as a Debian changelog or an RPM %changelog, each
# heading an entry dated that day and each item an item. "## Unreleased"
# becomes VERSION's entry, dated EPOCH, where VERSION is given; otherwise it
# is left out. A VERSION given where there is no "## Unreleased" (a tree with
# changes not committed, at a release's commit) has an entry of its own too,
# whose one item says it is a snapshot.
function(divsum_changelog file prefix)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "FORMAT;PACKAGE;MAINTAINER;RELEASE;VERSION;EPOCH" "")
    # An item, and its continuation lines, as each format indents them.
    if(arg_FORMAT STREQUAL "rpm")
        set(item "- ")
        set(more "  ")
    else()
        set(item "  * ")
        set(more "    ")
    endif()
    file(STRINGS "${file}" lines)
    set(snapshot "A snapshot of the source, not a release: it holds changes")
    set(snapshot_more "that no release does.")
    set(snapshot_done FALSE)
    # Each release's time: its day's 00:00 UTC, or a second after the release
    # before it where that was made on the same day, so that each entry is
    # later than the one before it (Debian's tools refuse one that is not).
    set(epochs "")
    set(later "")
    set(releases "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## [0-9][0-9.]* - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
            list(PREPEND releases ${CMAKE_MATCH_1})
        endif()
    endforeach()
    foreach(day IN LISTS releases)
        divsum_epoch(${day} epoch)
        if(later AND epoch LESS_EQUAL later)
            math(EXPR epoch "${later} + 1")
        endif()
        list(PREPEND epochs ${epoch})
        set(later ${epoch})
    endforeach()
    set(newest "")
    set(waiting 0)
    set(text "")
    set(open FALSE)    # an entry of the text is open
    set(section "")    # the heading the lines are under: a version, Unreleased, other
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ")
            if(open AND section STREQUAL "unreleased" AND waiting EQUAL 0)
                string(APPEND text "${item}${snapshot}\n${more}${snapshot_more}\n")
            endif()
            _divsum_close_entry()
            set(section other)
            set(entry_version "")
            if(line MATCHES "^## ([0-9][0-9.]*) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
                set(section release)
                set(release_version ${CMAKE_MATCH_1})
                set(release_day ${CMAKE_MATCH_2})
                if(newest STREQUAL "" AND arg_FORMAT AND arg_VERSION AND NOT snapshot_done)
                    # A version that is not this release and has no changes of
                    # its own waiting: the snapshot's entry says what it is.
                    set(entry_version ${arg_VERSION})
                    set(entry_epoch ${arg_EPOCH})
                    _divsum_open_entry()
                    string(APPEND text "${item}${snapshot}\n${more}${snapshot_more}\n")
                    _divsum_close_entry()
                endif()
                set(entry_version ${release_version})
                list(POP_FRONT epochs entry_epoch)
                set(CMAKE_MATCH_1 ${release_version})
                set(CMAKE_MATCH_2 ${release_day})
                if(newest STREQUAL "")
                    set(newest ${CMAKE_MATCH_1})
                    set(newest_date ${CMAKE_MATCH_2})
                    set(newest_epoch ${entry_epoch})
                endif()
            elseif(line STREQUAL "## Unreleased")
                set(section unreleased)
                if(arg_VERSION)
                    set(entry_version ${arg_VERSION})
                    set(entry_epoch ${arg_EPOCH})
                    set(snapshot_done TRUE)
                endif()
            elseif(line MATCHES "^## [0-9]")
                message(FATAL_ERROR "${file}: the release heading '${line}' is not "
                    "'## VERSION - YYYY-MM-DD'")
            endif()
            if(arg_FORMAT AND entry_version)
                _divsum_open_entry()
            endif()
        elseif(line MATCHES "^- (.*)$")
            if(section STREQUAL "unreleased")
                math(EXPR waiting "${waiting} + 1")
            endif()
            if(open)
                string(APPEND text "${item}${CMAKE_MATCH_1}\n")
            endif()
        elseif(open AND line MATCHES "^  +(.*)$")
            string(APPEND text "${more}${CMAKE_MATCH_1}\n")
        endif()
    endforeach()
    _divsum_close_entry()
    if(newest STREQUAL "")
        message(FATAL_ERROR "${file} has no release heading '## VERSION - YYYY-MM-DD'")
    endif()
    set(${prefix}_NEWEST ${newest} PARENT_SCOPE)
    set(${prefix}_NEWEST_DATE ${newest_date} PARENT_SCOPE)
    set(${prefix}_NEWEST_EPOCH ${newest_epoch} PARENT_SCOPE)
    set(${prefix}_UNRELEASED ${waiting} PARENT_SCOPE)
    set(${prefix}_TEXT "${text}" PARENT_SCOPE)
endfunction()

# The entry of the version being read, in divsum_changelog's text.
macro(_divsum_open_entry)
    if(NOT text STREQUAL "")
        string(APPEND text "\n")
    endif()
    set(divsum_caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${entry_epoch})
    if(arg_FORMAT STREQUAL "rpm")
        string(TIMESTAMP day "%a %b %d %Y" UTC)
        string(APPEND text "* ${day} ${arg_MAINTAINER} - ${entry_version}-${arg_RELEASE}\n")
    else()
        string(TIMESTAMP stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
        string(APPEND text "${arg_PACKAGE} (${entry_version}) unstable; urgency=medium\n\n")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${divsum_caller_epoch}")
    set(open TRUE)
endmacro()

macro(_divsum_close_entry)
    if(open AND NOT arg_FORMAT STREQUAL "rpm")
        string(APPEND text "\n -- ${arg_MAINTAINER}  ${stamp}\n")
    endif()
    set(open FALSE)
endmacro()

# divsum_epoch(YYYY-MM-DD EPOCH): that day's 00:00 UTC in seconds since 1970,
# in the proleptic Gregorian calendar, counting years from March so that the
# leap day comes last.
function(divsum_epoch date epoch_var)
    string(REPLACE "-" ";" ymd "${date}")
    list(GET ymd 0 y)
    list(GET ymd 1 m)
    list(GET ymd 2 d)
    math(EXPR m "${m}")  # no leading zero, or math would read it as octal
    math(EXPR d "${d}")
    if(m LESS_EQUAL 2)
        math(EXPR y "${y} - 1")
    endif()
    math(EXPR era "${y} / 400")
    math(EXPR yoe "${y} - ${era} * 400")
    math(EXPR mp "(${m} + 9) % 12")
    math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR epoch "(${era} * 146097 + ${doe} - 719468) * 86400")
    set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()
