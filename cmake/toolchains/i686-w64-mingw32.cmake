# Cross-build for 32-bit x86 Windows with Debian's MinGW-w64 compilers
# (package g++-mingw-w64-i686); CTest runs the result under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(divsum_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER ${divsum_mingw}-gcc)
set(CMAKE_CXX_COMPILER ${divsum_mingw}-g++)
set(CMAKE_RC_COMPILER ${divsum_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${divsum_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DIVSUM_WINE NAMES wine)
if(DIVSUM_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DIVSUM_WINE})
endif()
