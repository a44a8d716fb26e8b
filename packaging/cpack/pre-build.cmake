# Run by cpack on the staging folder, before each package is made.
#
# Debian keeps the licence in its own format, in the package's doc folder as
# copyright, and a static program's lintian override where lintian looks.
# What is added here gets the modes install() would give it, not the
# builder's umask.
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
        file(CHMOD "${divsum_lintian}" "${divsum_lintian}/overrides"
            PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
        set(divsum_override "${divsum_lintian}/overrides/${CPACK_PACKAGE_NAME}")
        file(COPY_FILE "${CPACK_DIVSUM_LINTIAN_OVERRIDES}" "${divsum_override}")
        file(CHMOD "${divsum_override}" PERMISSIONS ${divsum_file_mode})
    endif()
endif()
