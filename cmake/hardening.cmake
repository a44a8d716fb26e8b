# Hardening, as DIVSUM_HARDEN asks: divsum_harden(TARGET).
include(CheckCXXCompilerFlag)

# The hardening Debian's dpkg-buildflags gives its own packages (Debian 12,
# with bindnow, and the stack clash and control-flow protection of later
# releases where the compiler has them), so that the packages here are built
# as a distribution's are. None of it touches the timed loop, which calls
# nothing, jumps nowhere indirectly and keeps nothing on the stack. MinGW's
# stack protector and _FORTIFY_SOURCE need libssp's DLL, which a bare Windows
# lacks; its linker marks the exe for ASLR and DEP.
if(DIVSUM_HARDEN AND NOT MINGW AND NOT MSVC)
    set(divsum_harden_flags -fstack-protector-strong -Wformat -Werror=format-security)
    check_cxx_compiler_flag(-fstack-clash-protection DIVSUM_HAS_STACK_CLASH_PROTECTION)
    check_cxx_compiler_flag(-fcf-protection DIVSUM_HAS_CF_PROTECTION)
    if(DIVSUM_HAS_STACK_CLASH_PROTECTION)
        list(APPEND divsum_harden_flags -fstack-clash-protection)
    endif()
    if(DIVSUM_HAS_CF_PROTECTION)
        list(APPEND divsum_harden_flags -fcf-protection)
    endif()
endif()

function(divsum_harden name)
    if(divsum_link_static_pie)
        # CMake's own PIE link flag, -pie, would undo -static-pie.
        target_compile_options(${name} PRIVATE -fPIE)
    elseif(NOT divsum_link_static)
        # A plain static program cannot be position-independent.
        set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    if(MINGW)
        target_link_options(${name} PRIVATE -Wl,--dynamicbase -Wl,--nxcompat)
    elseif(NOT MSVC)
        target_compile_options(${name} PRIVATE ${divsum_harden_flags})
        # glibc's checks need the optimiser, and warn without it.
        target_compile_definitions(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
        target_link_options(${name} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
endfunction()
