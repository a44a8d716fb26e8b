# Read by cpack before each generator runs. Every time a package records
# (archive entries, the .deb's and .rpm's own stamps) comes from
# SOURCE_DATE_EPOCH: the caller's when set; else the commit's time, which
# git archive writes into packaging/source-date, or git gives for a checkout
# of this source tree (not of a folder it happens to sit in); else the day of
# the newest release in CHANGELOG.md. So two builds of one commit give the
# same packages, whenever they are made, from a clone or from an archive.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(divsum_epoch "")
    file(STRINGS "${CPACK_DIVSUM_SOURCE_DIR}/packaging/source-date" divsum_archived
        LIMIT_COUNT 1)
    if(divsum_archived MATCHES "^[0-9]+$")
        set(divsum_epoch ${divsum_archived})
    else()
        find_package(Git QUIET)
        if(GIT_EXECUTABLE)
            execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CPACK_DIVSUM_SOURCE_DIR}"
                    rev-parse --show-toplevel
                OUTPUT_VARIABLE divsum_top OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE divsum_no_git ERROR_QUIET)
            file(REAL_PATH "${CPACK_DIVSUM_SOURCE_DIR}" divsum_source)
            if(NOT divsum_no_git AND EXISTS "${divsum_top}")
                file(REAL_PATH "${divsum_top}" divsum_top)
            endif()
            if(NOT divsum_no_git AND divsum_top STREQUAL divsum_source)
                execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CPACK_DIVSUM_SOURCE_DIR}"
                        log -1 --format=%ct
                    OUTPUT_VARIABLE divsum_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            endif()
        endif()
    endif()
    if(NOT divsum_epoch MATCHES "^[0-9]+$")
        set(divsum_epoch ${CPACK_DIVSUM_RELEASE_EPOCH})
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${divsum_epoch})
endif()
# Zip entries carry local times; the packages say the same in every zone.
set(ENV{TZ} UTC)
