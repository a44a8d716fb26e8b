# cmake -DCHANGELOG=CHANGELOG.md -DPACKAGE=NAME -DMAINTAINER="NAME <MAIL>"
#       -DOUTPUT=changelog.gz -DGZIP=gzip -P changelog.cmake
# cmake -DCHANGELOG=CHANGELOG.md -DMAINTAINER="NAME <MAIL>" -DFORMAT=rpm
#       -DRELEASE=1 -DOUTPUT=rpm-changelog -P changelog.cmake
# Either also takes -DVERSION=V -DEPOCH=SECONDS: the version being packaged
# and its time, when it is not a release.
# Writes CHANGELOG.md's releases as a Debian changelog, compressed as Debian
# policy asks, or (FORMAT=rpm) as an RPM package's %changelog, uncompressed.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/changelog.cmake)

if(NOT FORMAT)
    set(FORMAT deb)
endif()
divsum_changelog("${CHANGELOG}" changes FORMAT ${FORMAT} PACKAGE "${PACKAGE}"
    MAINTAINER "${MAINTAINER}" RELEASE "${RELEASE}" VERSION "${VERSION}" EPOCH "${EPOCH}")
if(FORMAT STREQUAL "rpm")
    file(WRITE "${OUTPUT}" "${changes_TEXT}")
    return()
endif()
file(WRITE "${OUTPUT}.txt" "${changes_TEXT}")
set(INPUT "${OUTPUT}.txt")
include(${CMAKE_CURRENT_LIST_DIR}/gzip.cmake)
file(REMOVE "${OUTPUT}.txt")
