# Which divsum this is. A release is CHANGELOG.md's newest "## VERSION - DAY"
# heading, and project()'s VERSION must be it. A tree whose changelog holds
# changes under "## Unreleased" is not that release, and says so:
# VERSION+gitYYYYMMDD.HHMMSS.COMMIT, from its commit's time (UTC) and name,
# which both Debian's and RPM's version orderings put after VERSION and
# before the next release. The commit comes from packaging/source-commit,
# which git archive fills in, or from git, for a checkout of this tree (not
# of a folder it sits in); a tree with neither is VERSION+unreleased.
#
# Sets DIVSUM_VERSION, DIVSUM_VERSION_DATE (YYYY-MM-DD), DIVSUM_RELEASE_DATE,
# DIVSUM_COMMIT (empty where unknown) and DIVSUM_SOURCE_EPOCH: the commit's
# time, or the release day's, which every package records.
include(${PROJECT_SOURCE_DIR}/packaging/release.cmake)

set(divsum_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${divsum_changelog}
    ${PROJECT_SOURCE_DIR}/packaging/source-commit)
divsum_release(${divsum_changelog} divsum_release_version DIVSUM_RELEASE_DATE
    divsum_release_epoch)
if(NOT divsum_release_version VERSION_EQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest release is ${divsum_release_version}, but the "
        "project's version is ${PROJECT_VERSION}: give the release its entry")
endif()

# The commit: "TIME HASH".
set(divsum_commit "")
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/source-commit divsum_archived LIMIT_COUNT 1)
if(divsum_archived MATCHES "^[0-9]+ [0-9a-f]+$")
    set(divsum_commit "${divsum_archived}")
else()
    find_package(Git QUIET)
    if(GIT_EXECUTABLE)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}"
                rev-parse --show-toplevel --git-path logs/HEAD
            OUTPUT_VARIABLE divsum_git OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE divsum_no_git ERROR_QUIET)
        if(NOT divsum_no_git)
            string(REPLACE "\n" ";" divsum_git "${divsum_git}")
            list(GET divsum_git 0 divsum_top)
            list(GET divsum_git 1 divsum_reflog)
            file(REAL_PATH "${divsum_top}" divsum_top)
            file(REAL_PATH "${PROJECT_SOURCE_DIR}" divsum_source)
        endif()
        if(NOT divsum_no_git AND divsum_top STREQUAL divsum_source)
            execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}"
                    log -1 "--format=%ct %H"
                OUTPUT_VARIABLE divsum_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            # A new commit or checkout configures again, for the version it makes.
            get_filename_component(divsum_reflog "${divsum_reflog}" ABSOLUTE
                BASE_DIR "${PROJECT_SOURCE_DIR}")
            if(EXISTS "${divsum_reflog}")
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${divsum_reflog}")
            endif()
        endif()
    endif()
endif()

if(divsum_commit MATCHES "^([0-9]+) ([0-9a-f]+)$")
    set(DIVSUM_SOURCE_EPOCH ${CMAKE_MATCH_1})
    set(DIVSUM_COMMIT ${CMAKE_MATCH_2})
else()
    set(DIVSUM_SOURCE_EPOCH ${divsum_release_epoch})
    set(DIVSUM_COMMIT "")
endif()

divsum_unreleased(${divsum_changelog} divsum_unreleased_count)
if(divsum_unreleased_count EQUAL 0)
    set(DIVSUM_VERSION ${PROJECT_VERSION})
    set(DIVSUM_VERSION_DATE ${DIVSUM_RELEASE_DATE})
elseif(DIVSUM_COMMIT)
    # string(TIMESTAMP) gives SOURCE_DATE_EPOCH's time where it is set.
    set(divsum_caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
    set(ENV{SOURCE_DATE_EPOCH} ${DIVSUM_SOURCE_EPOCH})
    string(TIMESTAMP divsum_stamp "%Y%m%d.%H%M%S" UTC)
    string(TIMESTAMP DIVSUM_VERSION_DATE "%Y-%m-%d" UTC)
    set(ENV{SOURCE_DATE_EPOCH} "${divsum_caller_epoch}")
    string(SUBSTRING ${DIVSUM_COMMIT} 0 7 divsum_short)
    set(DIVSUM_VERSION ${PROJECT_VERSION}+git${divsum_stamp}.${divsum_short})
else()
    set(DIVSUM_VERSION ${PROJECT_VERSION}+unreleased)
    set(DIVSUM_VERSION_DATE ${DIVSUM_RELEASE_DATE})
endif()
message(STATUS "divsum ${DIVSUM_VERSION}")
