# Run by cpack on the staging folder, before each package is made: the
# documents go where each distribution puts them, and the folders get 755
# whatever the builder's umask.
#
# - Debian: the licence in its own format, as the doc folder's copyright; the
#   changelog in Debian's format, compressed, in place of CHANGELOG.md; and,
#   as its policy asks of documents over 4 KB, the README compressed, naming
#   those two. A
#   static program's lintian override goes where lintian looks.
# - RPM: the licence in /usr/share/licenses/divsum, where Fedora and openSUSE
#   keep licences, and the README naming it there.
# - The source tarball: packaging/source-commit holds the commit's time and
#   name, as git archive writes them there, for the version and the time
#   every package of the tree records.
# CMake creates the folders that install() implies with the umask applied,
# even to CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS. install() gives the
# files their modes; those added here get the same.
set(divsum_folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(divsum_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(divsum_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(divsum_docdir "${divsum_root}/${CPACK_DIVSUM_DOCDIR}")

# divsum_readme(CHANGELOG LICENCE): the installed README, naming this
# package's changelog and licence files.
function(divsum_readme changelog licence)
    set(INPUT "${CPACK_DIVSUM_SOURCE_DIR}/README.md")
    set(OUTPUT "${divsum_docdir}/README.md")
    set(CHANGELOG_FILE "${changelog}")
    set(LICENSE_FILE "${licence}")
    include("${CPACK_DIVSUM_SOURCE_DIR}/packaging/readme.cmake")
endfunction()

# divsum_place(FROM TO): FROM's content at TO, with an installed file's mode.
function(divsum_place from to)
    get_filename_component(folder "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${from}" "${to}")
    file(CHMOD "${to}" PERMISSIONS ${divsum_file_mode})
endfunction()

if(CPACK_INSTALLED_DIRECTORIES)
    file(GLOB divsum_source "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/packaging/source-commit"
        "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/packaging/source-commit")
    if(CPACK_DIVSUM_COMMIT)
        foreach(stamp IN LISTS divsum_source)
            file(WRITE "${stamp}" "${CPACK_DIVSUM_SOURCE_EPOCH} ${CPACK_DIVSUM_COMMIT}\n")
        endforeach()
    endif()
elseif(CPACK_GENERATOR STREQUAL "DEB")
    file(REMOVE "${divsum_docdir}/LICENSE" "${divsum_docdir}/CHANGELOG.md")
    divsum_place("${CPACK_DIVSUM_COPYRIGHT}" "${divsum_docdir}/copyright")
    divsum_place("${CPACK_DIVSUM_DEB_CHANGELOG}" "${divsum_docdir}/changelog.gz")
    divsum_readme(changelog.gz copyright)
    execute_process(COMMAND "${CPACK_DIVSUM_GZIP}" -9n "${divsum_docdir}/README.md"
        COMMAND_ERROR_IS_FATAL ANY)
    if(CPACK_DIVSUM_LINTIAN_OVERRIDES)
        divsum_place("${CPACK_DIVSUM_LINTIAN_OVERRIDES}"
            "${divsum_root}/${CPACK_DIVSUM_DATAROOTDIR}/lintian/overrides/${CPACK_PACKAGE_NAME}")
    endif()
elseif(CPACK_GENERATOR STREQUAL "RPM")
    divsum_place("${divsum_docdir}/LICENSE"
        "${divsum_root}/${CPACK_DIVSUM_LICENSES}/${CPACK_PACKAGE_NAME}/LICENSE")
    file(REMOVE "${divsum_docdir}/LICENSE")
    divsum_readme(CHANGELOG.md "${CPACK_DIVSUM_LICENSE_PATH}")
endif()

file(GLOB_RECURSE divsum_entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(divsum_folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(entry IN LISTS divsum_entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        list(APPEND divsum_folders "${entry}")
    endif()
endforeach()
file(CHMOD ${divsum_folders} PERMISSIONS ${divsum_folder_mode})
