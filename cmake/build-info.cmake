# What this build is, for bench/run, the package checks and anyone reading a
# build folder: build-info.json, from cmake/build-info.json.in, written when
# the build is generated: the version and commit (cmake/version.cmake), the
# compiler, and the divsum target's flags and definitions. Call it once the
# divsum target is defined.
# CLOCKS_PER_SEC: 1000 in Windows' C runtime, 1000000 where POSIX's XSI holds.
if(WIN32)
    set(DIVSUM_CLOCKS_PER_SEC 1000)
elseif(UNIX)
    set(DIVSUM_CLOCKS_PER_SEC 1000000)
else()
    set(DIVSUM_CLOCKS_PER_SEC null)
endif()
string(TOUPPER "${CMAKE_BUILD_TYPE}" divsum_config)
string(JOIN " " divsum_flags ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${divsum_config}})
# JSON strings: a backslash or a quote in a path or a flag escaped.
foreach(name CMAKE_CXX_COMPILER CMAKE_OBJDUMP divsum_flags)
    string(REPLACE "\\" "\\\\" divsum_json_${name} "${${name}}")
    string(REPLACE "\"" "\\\"" divsum_json_${name} "${divsum_json_${name}}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build-info.json.in
    ${PROJECT_BINARY_DIR}/build-info.json.genex @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/build-info.json
    INPUT ${PROJECT_BINARY_DIR}/build-info.json.genex)
