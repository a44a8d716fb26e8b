# How the programs link: statically where a static C++ program links (AUTO),
# and then position-independent where the toolchain can (static-pie). Sets
# divsum_link_static, divsum_link_static_pie and divsum_linking (static-pie,
# static, pie or dynamic, as build-info.json says), and gives
# divsum_link(TARGET), which links a program so.
#
# Static linking needs static C and C++ libraries, which many systems leave
# out (glibc-static on Fedora and RHEL) or do not have at all (macOS). AUTO
# links statically where a static C++ program links and says so otherwise; an
# explicit ON that cannot link stops here rather than at the first build.
include(CheckLinkerFlag)
# divsum_links(RESULT VARIABLE COMPILE_FLAGS LINK_FLAG): whether a C++ program
# compiled with COMPILE_FLAGS (a string) links with LINK_FLAG, cached in
# VARIABLE for the compiler and flags it was found with.
function(divsum_links result variable compile_flags link_flag)
    set(key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_EXE_LINKER_FLAGS}")
    if(NOT key STREQUAL "${${variable}_KEY}")
        unset(${variable} CACHE)
        set(${variable}_KEY "${key}" CACHE INTERNAL "What ${variable} was checked with")
    endif()
    set(CMAKE_REQUIRED_FLAGS "${compile_flags}")
    set(CMAKE_REQUIRED_QUIET ON)
    check_linker_flag(CXX ${link_flag} ${variable})
    set(${result} ${${variable}} PARENT_SCOPE)
endfunction()

string(TOUPPER "${DIVSUM_STATIC}" divsum_static_mode)
if(NOT divsum_static_mode MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "DIVSUM_STATIC is '${DIVSUM_STATIC}': it takes AUTO, ON or OFF")
endif()
set(divsum_link_note "")
if(divsum_static_mode STREQUAL "AUTO")
    if(DIVSUM_SANITIZE)
        set(divsum_link_static OFF)
    else()
        divsum_links(divsum_link_static DIVSUM_STATIC_LINKS "" -static)
        if(NOT divsum_link_static)
            string(CONCAT divsum_link_note " instead of statically: a static C++ program "
                "does not link here (no static C or C++ library)")
        endif()
    endif()
elseif(divsum_static_mode STREQUAL "ON")
    if(DIVSUM_SANITIZE)
        message(FATAL_ERROR "The sanitizers need dynamic linking: set DIVSUM_STATIC=OFF or AUTO")
    endif()
    divsum_links(divsum_link_static DIVSUM_STATIC_LINKS "" -static)
    if(NOT divsum_link_static)
        message(FATAL_ERROR "DIVSUM_STATIC=ON, but a static C++ program does not link with "
            "${CMAKE_CXX_COMPILER}: install the static C and C++ libraries (on Fedora or "
            "RHEL glibc-static and libstdc++-static), or set DIVSUM_STATIC=AUTO or OFF")
    endif()
else()
    set(divsum_link_static OFF)
endif()
# Hardened, a static ELF program is position-independent too, where the
# toolchain links one (glibc 2.27 and GCC 8 on); elsewhere it stays static.
set(divsum_link_static_pie OFF)
if(divsum_link_static AND DIVSUM_HARDEN AND CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    divsum_links(divsum_link_static_pie DIVSUM_STATIC_PIE_LINKS -fPIE -static-pie)
endif()
if(divsum_link_static_pie)
    message(STATUS "Linking statically, position-independent (static-pie)")
elseif(divsum_link_static)
    message(STATUS "Linking statically")
else()
    message(STATUS "Linking dynamically${divsum_link_note}")
endif()
if(DIVSUM_HARDEN)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
endif()

if(divsum_link_static_pie)
    set(divsum_linking static-pie)
elseif(divsum_link_static)
    set(divsum_linking static)
elseif(DIVSUM_HARDEN AND NOT WIN32)
    set(divsum_linking pie)
else()
    set(divsum_linking dynamic)
endif()

function(divsum_link name)
    if(MINGW)
        # A bare Windows machine has no libgcc or libstdc++ DLLs; with these the
        # program imports only KERNEL32.dll and msvcrt.dll, the system runtime.
        # No link time in the header: the same sources give the same exe.
        target_link_options(${name} PRIVATE -static-libgcc -static-libstdc++
            -Wl,--no-insert-timestamp)
    endif()
    if(divsum_link_static_pie)
        # No dynamic loader: runs on any Linux of its architecture, starts
        # faster; it relocates itself, to wherever the kernel loads it.
        target_link_options(${name} PRIVATE -static-pie)
    elseif(divsum_link_static)
        target_link_options(${name} PRIVATE -static)
    endif()
endfunction()
