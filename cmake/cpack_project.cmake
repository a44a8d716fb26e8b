# Read by cpack before each generator runs. Every time a package records
# (archive entries, the .deb's and .rpm's own stamps) comes from
# SOURCE_DATE_EPOCH: the caller's when set, else the last commit's time, else
# (outside a git checkout) the day of the newest release in CHANGELOG.md. So
# two builds of one commit give the same packages, whenever they are made.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    find_package(Git QUIET)
    set(divsum_epoch "")
    if(GIT_EXECUTABLE)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CPACK_DIVSUM_SOURCE_DIR}"
                log -1 --format=%ct
            OUTPUT_VARIABLE divsum_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE divsum_no_git ERROR_QUIET)
        if(divsum_no_git)
            set(divsum_epoch "")
        endif()
    endif()
    if(NOT divsum_epoch MATCHES "^[0-9]+$")
        set(divsum_epoch ${CPACK_DIVSUM_RELEASE_EPOCH})
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${divsum_epoch})
endif()
# Zip entries carry local times; the packages say the same in every zone.
set(ENV{TZ} UTC)
