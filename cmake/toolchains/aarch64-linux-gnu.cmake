# Cross-build for 64-bit ARM Linux with Debian's cross compilers (package
# g++-aarch64-linux-gnu); CTest runs the result under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(divsum_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${divsum_triple}-gcc)
set(CMAKE_CXX_COMPILER ${divsum_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${divsum_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DIVSUM_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(DIVSUM_QEMU)
    # -L: where a dynamic build's loader and shared libraries are found.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DIVSUM_QEMU} -L /usr/${divsum_triple})
endif()
