# cmake -DCHANGELOG=CHANGELOG.md -DPACKAGE=NAME -DMAINTAINER="NAME <MAIL>"
#       -DOUTPUT=changelog.gz -DGZIP=gzip -P changelog.cmake
# cmake -DCHANGELOG=CHANGELOG.md -DMAINTAINER="NAME <MAIL>" -DFORMAT=rpm
#       -DRELEASE=1 -DOUTPUT=rpm-changelog -P changelog.cmake
# Either also takes -DVERSION=V -DEPOCH=SECONDS: the version being packaged
# and its time, when it is not a release.
# Writes CHANGELOG.md's releases as a Debian changelog, compressed as Debian
# policy asks, or (FORMAT=rpm) as an RPM package's %changelog, uncompressed.
# Each "## VERSION - YYYY-MM-DD" heading becomes an entry dated that day, and
# each "- " item of it an item. "## Unreleased" becomes VERSION's entry, dated
# EPOCH, where VERSION is given; otherwise it is left out.
include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)

# An item, and its continuation lines, as each format indents them.
if(FORMAT STREQUAL "rpm")
    set(item "- ")
    set(more "  ")
else()
    set(item "  * ")
    set(more "    ")
endif()

file(STRINGS "${CHANGELOG}" lines)
set(text "")
set(in_release FALSE)
macro(close_release)
    if(in_release AND NOT FORMAT STREQUAL "rpm")
        string(APPEND text "\n -- ${MAINTAINER}  ${stamp}\n")
    endif()
endmacro()
# open_release(VERSION EPOCH): the heading of an entry.
macro(open_release version epoch)
    close_release()
    if(NOT text STREQUAL "")
        string(APPEND text "\n")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    if(FORMAT STREQUAL "rpm")
        string(TIMESTAMP day "%a %b %d %Y" UTC)
        string(APPEND text "* ${day} ${MAINTAINER} - ${version}-${RELEASE}\n")
    else()
        string(TIMESTAMP stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
        string(APPEND text "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    endif()
    set(in_release TRUE)
endmacro()
foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9][0-9.]*) - ([0-9-]+)$")
        set(version ${CMAKE_MATCH_1})
        divsum_epoch(${CMAKE_MATCH_2} epoch)
        open_release(${version} ${epoch})
    elseif(line STREQUAL "## Unreleased" AND VERSION)
        open_release(${VERSION} ${EPOCH})
    elseif(line MATCHES "^## ")
        close_release()
        set(in_release FALSE)
    elseif(in_release AND line MATCHES "^- (.*)$")
        string(APPEND text "${item}${CMAKE_MATCH_1}\n")
    elseif(in_release AND line MATCHES "^  +(.*)$")
        string(APPEND text "${more}${CMAKE_MATCH_1}\n")
    endif()
endforeach()
close_release()
if(text STREQUAL "")
    message(FATAL_ERROR "${CHANGELOG} has no release heading '## VERSION - YYYY-MM-DD'")
endif()

if(FORMAT STREQUAL "rpm")
    file(WRITE "${OUTPUT}" "${text}")
    return()
endif()
file(WRITE "${OUTPUT}.txt" "${text}")
set(INPUT "${OUTPUT}.txt")
include(${CMAKE_CURRENT_LIST_DIR}/gzip.cmake)
file(REMOVE "${OUTPUT}.txt")
