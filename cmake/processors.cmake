# The processor family we build for, by the names cmake/processors.txt gives
# it; empty for one it does not list, where the tests that read the timed
# loops back are not registered.
set(DIVSUM_ARCH "")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/processors.txt divsum_processors REGEX "^[^#]")
foreach(row IN LISTS divsum_processors)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    list(SUBLIST fields 3 -1 aliases)
    if(CMAKE_SYSTEM_PROCESSOR IN_LIST aliases)
        list(GET fields 0 DIVSUM_ARCH)
        list(GET fields 1 DIVSUM_DEBIAN_ARCH)
        list(GET fields 2 DIVSUM_RPM_ARCH)
    endif()
endforeach()
set(DIVSUM_ARCH "${DIVSUM_ARCH}" CACHE INTERNAL "Processor family of the build")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/processors.txt)
