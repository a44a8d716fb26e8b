# Run by cpack on the staging folder, before each package is made.
#
# Debian keeps the licence in its own format, in /usr/share/doc/divsum/copyright,
# and a static program's lintian override beside the package's other files.
if(CPACK_GENERATOR STREQUAL "DEB")
    file(GLOB_RECURSE divsum_licence "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/LICENSE")
    list(FILTER divsum_licence INCLUDE REGEX "/doc/divsum/LICENSE$")
    foreach(licence IN LISTS divsum_licence)
        get_filename_component(divsum_docdir "${licence}" DIRECTORY)
        file(REMOVE "${licence}")
        file(COPY_FILE "${CPACK_DIVSUM_COPYRIGHT}" "${divsum_docdir}/copyright")
        if(CPACK_DIVSUM_LINTIAN_OVERRIDES)
            set(divsum_overrides "${divsum_docdir}/../../lintian/overrides")
            file(MAKE_DIRECTORY "${divsum_overrides}")
            file(COPY_FILE "${CPACK_DIVSUM_LINTIAN_OVERRIDES}" "${divsum_overrides}/divsum")
        endif()
    endforeach()
endif()

# Modes: what the umask of whoever built it left would otherwise go into the
# packages; these are the modes every package installs.
file(GLOB_RECURSE divsum_entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(APPEND divsum_entries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(entry IN LISTS divsum_entries)
    if(IS_SYMLINK "${entry}")
        continue()
    endif()
    set(divsum_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    if(IS_DIRECTORY "${entry}" OR entry MATCHES "/bin/[^/]+$")
        list(APPEND divsum_mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
    endif()
    file(CHMOD "${entry}" PERMISSIONS ${divsum_mode})
endforeach()
