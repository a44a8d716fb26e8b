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
