# Run by cpack on the staging folder, before each package is made.
#
# Debian keeps the licence in its own format, in the package's doc folder as
# copyright, and a static program's lintian override where lintian looks.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(divsum_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
    set(divsum_docdir "${divsum_root}/${CPACK_DIVSUM_DOCDIR}")
    file(REMOVE "${divsum_docdir}/LICENSE")
    file(COPY_FILE "${CPACK_DIVSUM_COPYRIGHT}" "${divsum_docdir}/copyright")
    if(CPACK_DIVSUM_LINTIAN_OVERRIDES)
        set(divsum_overrides "${divsum_root}/${CPACK_DIVSUM_DATAROOTDIR}/lintian/overrides")
        file(MAKE_DIRECTORY "${divsum_overrides}")
        file(COPY_FILE "${CPACK_DIVSUM_LINTIAN_OVERRIDES}" "${divsum_overrides}/${CPACK_PACKAGE_NAME}")
    endif()
endif()
