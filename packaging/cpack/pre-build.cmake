# Run by cpack on the staging folder, before each package is made.
#
# Debian keeps the licence in its own format, in the package's doc folder as
# copyright, and a static program's lintian override where lintian looks.
# Folders get 755 whatever the builder's umask: CMake creates the ones that
# install() implies with the umask applied, even to
# CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS. install() gives the files
# their modes; those added here get the same.
set(divsum_folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
if(CPACK_GENERATOR STREQUAL "DEB")
    set(divsum_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
    set(divsum_docdir "${divsum_root}/${CPACK_DIVSUM_DOCDIR}")
    set(divsum_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(REMOVE "${divsum_docdir}/LICENSE")
    file(COPY_FILE "${CPACK_DIVSUM_COPYRIGHT}" "${divsum_docdir}/copyright")
    file(CHMOD "${divsum_docdir}/copyright" PERMISSIONS ${divsum_file_mode})
    if(CPACK_DIVSUM_LINTIAN_OVERRIDES)
        set(divsum_lintian "${divsum_root}/${CPACK_DIVSUM_DATAROOTDIR}/lintian")
        file(MAKE_DIRECTORY "${divsum_lintian}/overrides")
        set(divsum_override "${divsum_lintian}/overrides/${CPACK_PACKAGE_NAME}")
        file(COPY_FILE "${CPACK_DIVSUM_LINTIAN_OVERRIDES}" "${divsum_override}")
        file(CHMOD "${divsum_override}" PERMISSIONS ${divsum_file_mode})
    endif()
endif()
file(GLOB_RECURSE divsum_entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(divsum_folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(entry IN LISTS divsum_entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        list(APPEND divsum_folders "${entry}")
    endif()
endforeach()
file(CHMOD ${divsum_folders} PERMISSIONS ${divsum_folder_mode})
