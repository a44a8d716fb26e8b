# Read by cpack before each generator runs. Every time a package records
# (archive entries, the .deb's and .rpm's own stamps) comes from
# SOURCE_DATE_EPOCH: the caller's when set; else the commit's time, or the
# day of the newest release where the commit is unknown (cmake/version.cmake).
# So two builds of one commit give the same packages, whenever they are made,
# from a clone or from an archive.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_DIVSUM_SOURCE_EPOCH})
endif()
# Zip entries carry local times; the packages say the same in every zone.
set(ENV{TZ} UTC)
# The packages are of the tree as it was configured: a tree changed since
# then (a change not committed, or another commit) would make other files
# under the same version.
include(${CPACK_DIVSUM_SOURCE_DIR}/cmake/version.cmake)
divsum_version(${CPACK_DIVSUM_SOURCE_DIR} divsum_now)
if(NOT divsum_now STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "The tree is divsum ${divsum_now} now, and was "
        "${CPACK_PACKAGE_VERSION} when configured: configure again (cmake --preset ...). "
        "CPack stops here, and says so in its own words: it cannot initialize the generator.")
endif()
