# Which divsum a source tree is: the one rule, for the build (include() it)
# and for the bench tools' --version (cmake -DSOURCE=DIR -P version.cmake,
# which prints "VERSION COMMIT DAY EPOCH").
#
# A release is CHANGELOG.md's newest "## VERSION - DAY" heading. A tree whose
# changelog holds changes under "## Unreleased" is not that release, and says
# so: VERSION+gitYYYYMMDD.HHMMSS.COMMIT, from its commit's time (UTC) and
# name, which both Debian's and RPM's version orderings put after VERSION and
# before the next release. A checkout with changes to its tracked files that
# are not committed is neither that commit nor a release: .dirty follows
# (+git... on a release too), which both orderings put after the clean
# commit's version. The commit comes from packaging/source-commit, which git
# archive fills in, or from git, for a checkout of this tree (not of a
# folder it sits in); a tree with neither is VERSION+unreleased.
#
# divsum_version(SOURCE PREFIX) sets PREFIX (the version), PREFIX_RELEASE
# (the newest release), PREFIX_RELEASE_DATE, PREFIX_DATE (YYYY-MM-DD, the
# commit's day where the version names a commit), PREFIX_COMMIT (empty where
# unknown), PREFIX_DIRTY, and PREFIX_EPOCH: the commit's time, or the release
# day's, which every package records. PREFIX_FILES: the files it read, which
# a build configures again when they change.
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

function(divsum_version source prefix)
    divsum_changelog(${source}/CHANGELOG.md changes)
    set(files ${source}/CHANGELOG.md ${source}/packaging/source-commit)
    # The commit: "TIME HASH".
    set(commit "")
    set(dirty FALSE)
    file(STRINGS ${source}/packaging/source-commit archived LIMIT_COUNT 1)
    if(archived MATCHES "^[0-9]+ [0-9a-f]+$")
        set(commit "${archived}")
    else()
        find_package(Git QUIET)
        if(GIT_EXECUTABLE)
            execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source}"
                    rev-parse --show-toplevel --git-path logs/HEAD
                OUTPUT_VARIABLE git OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE no_git ERROR_QUIET)
            if(NOT no_git)
                string(REPLACE "\n" ";" git "${git}")
                list(GET git 0 top)
                file(REAL_PATH "${top}" top)
                file(REAL_PATH "${source}" tree)
            endif()
            if(NOT no_git AND top STREQUAL tree)
                execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source}"
                        log -1 "--format=%ct %H"
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
                execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source}"
                        status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
                if(NOT changed STREQUAL "")
                    set(dirty TRUE)
                endif()
                # A new commit or checkout configures again, for the version it
                # makes; cpack checks that changes since configure did not.
                list(GET git 1 log)
                get_filename_component(log "${log}" ABSOLUTE BASE_DIR "${source}")
                if(EXISTS "${log}")
                    list(APPEND files "${log}")
                endif()
            endif()
        endif()
    endif()

    set(version ${changes_NEWEST})
    set(date ${changes_NEWEST_DATE})
    set(epoch ${changes_NEWEST_EPOCH})
    set(hash "")
    if(commit MATCHES "^([0-9]+) ([0-9a-f]+)$")
        set(epoch ${CMAKE_MATCH_1})
        set(hash ${CMAKE_MATCH_2})
    endif()
    if(hash AND (changes_UNRELEASED GREATER 0 OR dirty))
        # string(TIMESTAMP) gives SOURCE_DATE_EPOCH's time where it is set.
        set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
        set(ENV{SOURCE_DATE_EPOCH} ${epoch})
        string(TIMESTAMP stamp "%Y%m%d.%H%M%S" UTC)
        string(TIMESTAMP date "%Y-%m-%d" UTC)
        set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
        string(SUBSTRING ${hash} 0 7 short)
        set(version ${version}+git${stamp}.${short})
        if(dirty)
            string(APPEND version .dirty)
        endif()
    elseif(changes_UNRELEASED GREATER 0)
        set(version ${version}+unreleased)
    endif()
    set(${prefix} ${version} PARENT_SCOPE)
    set(${prefix}_RELEASE ${changes_NEWEST} PARENT_SCOPE)
    set(${prefix}_RELEASE_DATE ${changes_NEWEST_DATE} PARENT_SCOPE)
    set(${prefix}_DATE ${date} PARENT_SCOPE)
    set(${prefix}_COMMIT "${hash}" PARENT_SCOPE)
    set(${prefix}_DIRTY ${dirty} PARENT_SCOPE)
    set(${prefix}_EPOCH ${epoch} PARENT_SCOPE)
    set(${prefix}_FILES "${files}" PARENT_SCOPE)
endfunction()

if(NOT PROJECT_NAME)
    # A script (cmake -DSOURCE=DIR -P), or cpack, which has no project.
    if(SOURCE)
        divsum_version(${SOURCE} divsum)
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo
            "${divsum} ${divsum_COMMIT} ${divsum_DATE} ${divsum_EPOCH}")
    endif()
    return()
endif()

divsum_version(${PROJECT_SOURCE_DIR} DIVSUM_VERSION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DIVSUM_VERSION_FILES})
set(DIVSUM_RELEASE_DATE ${DIVSUM_VERSION_RELEASE_DATE})
set(DIVSUM_COMMIT ${DIVSUM_VERSION_COMMIT})
set(DIVSUM_SOURCE_EPOCH ${DIVSUM_VERSION_EPOCH})
# The man page's footer names the version, and the release day beside it: a
# version that names its commit carries its own day and time.
if(DIVSUM_VERSION STREQUAL DIVSUM_VERSION_RELEASE)
    set(DIVSUM_MAN_DATE ${DIVSUM_VERSION_DATE})
else()
    set(DIVSUM_MAN_DATE "")
endif()
message(STATUS "divsum ${DIVSUM_VERSION}")
