# Run by cpack on the staging folder, before each package is made: the
# documents go where each distribution puts them, and the folders get 755
# whatever the builder's umask.
#
# - Debian: the licence in its own format, as the doc folder's copyright; the
#   changelog in Debian's format, compressed, in place of CHANGELOG.md; and,
#   as its policy asks of documents over 4 KB, the README compressed. A
#   static program's lintian override goes where lintian looks.
# - RPM: the licence in /usr/share/licenses/divsum, where Fedora and openSUSE
#   keep licences; the documents as they are.
# - The source tarball: packaging/source-date holds the time every package
#   of the tree records, as git archive writes it there.
# CMake creates the folders that install() implies with the umask applied,
# even to CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS. install() gives the
# files their modes; those added here get the same.
set(divsum_folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(divsum_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(divsum_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(divsum_docdir "${divsum_root}/${CPACK_DIVSUM_DOCDIR}")

# divsum_place(FROM TO): FROM's content at TO, with an installed file's mode.
function(divsum_place from to)
    get_filename_component(folder "${to}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${from}" "${to}")
    file(CHMOD "${to}" PERMISSIONS ${divsum_file_mode})
endfunction()

if(CPACK_INSTALLED_DIRECTORIES)
    file(GLOB divsum_source "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/packaging/source-date"
        "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/packaging/source-date")
    foreach(stamp IN LISTS divsum_source)
        file(WRITE "${stamp}" "$ENV{SOURCE_DATE_EPOCH}\n")
    endforeach()
elseif(CPACK_GENERATOR STREQUAL "DEB")
    file(REMOVE "${divsum_docdir}/LICENSE" "${divsum_docdir}/CHANGELOG.md")
    divsum_place("${CPACK_DIVSUM_COPYRIGHT}" "${divsum_docdir}/copyright")
    divsum_place("${CPACK_DIVSUM_DEB_CHANGELOG}" "${divsum_docdir}/changelog.gz")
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
endif()

file(GLOB_RECURSE divsum_entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(divsum_folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(entry IN LISTS divsum_entries)
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        list(APPEND divsum_folders "${entry}")
    endif()
endforeach()
file(CHMOD ${divsum_folders} PERMISSIONS ${divsum_folder_mode})
