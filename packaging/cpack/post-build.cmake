# Run by cpack on each package it made, to make it the same wherever and by
# whomever it is built (its times already come from SOURCE_DATE_EPOCH):
# - CPack's tarballs and zip list their entries in the order the file system
#   lists the staging folder, and record its owner and the modes the
#   builder's umask left; they are made again from that folder, sorted, owned
#   by root, with modes 644 and 755 (the zip with no Unix extra fields);
# - the .deb's Installed-Size counts each directory at its size on this file
#   system; it is counted again as dpkg-gencontrol counts it, and the package
#   rebuilt around it by dpkg-deb.
set(divsum_epoch $ENV{SOURCE_DATE_EPOCH})

# Every entry below dir, sorted, relative to dir.
function(divsum_entries dir out)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
    list(SORT entries)
    set(${out} ${entries} PARENT_SCOPE)
endfunction()

# Sets the time of every entry below dir to SOURCE_DATE_EPOCH; returns them
# as divsum_entries does.
function(divsum_touch dir out)
    divsum_entries("${dir}" entries)
    execute_process(COMMAND touch -h -d @${divsum_epoch} ${entries}
        WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
    set(${out} ${entries} PARENT_SCOPE)
endfunction()

# divsum_can(VAR PACKAGE TOOL...): VAR is true when every tool (a path found
# at configure time) is there; else a warning says the package stays as CPack
# made it.
function(divsum_can var package)
    set(${var} TRUE PARENT_SCOPE)
    foreach(tool IN LISTS ARGN)
        if(NOT tool)
            message(WARNING "${package} is left as CPack made it, which another build may "
                "not repeat byte for byte: install GNU tar, gzip, zip and dpkg-deb")
            set(${var} FALSE PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    if(name MATCHES "^(.*)\\.tar\\.gz$")
        set(top ${CMAKE_MATCH_1})
        divsum_can(can "${name}" "${CPACK_DIVSUM_TAR}" "${CPACK_DIVSUM_GZIP}")
        if(NOT can)
            continue()
        endif()
        execute_process(
            COMMAND "${CPACK_DIVSUM_TAR}" --sort=name --owner=0 --group=0 --numeric-owner
                --mode=u+rw,go=rX --mtime=@${divsum_epoch} --format=gnu
                -C "${CPACK_TOPLEVEL_DIRECTORY}"
                -cf - "${top}"
            COMMAND "${CPACK_DIVSUM_GZIP}" -9n
            OUTPUT_FILE "${package}" COMMAND_ERROR_IS_FATAL ANY)
    elseif(name MATCHES "^(.*)\\.zip$")
        set(top ${CMAKE_MATCH_1})
        divsum_can(can "${name}" "${CPACK_DIVSUM_ZIP}")
        if(NOT can)
            continue()
        endif()
        # A zip keeps each entry's own time, in the time zone cpack runs in (UTC).
        divsum_touch("${CPACK_TOPLEVEL_DIRECTORY}" entries)
        # The name holds a version, whose "+" and "." a regular expression reads.
        string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" top_pattern "${top}")
        list(FILTER entries INCLUDE REGEX "^${top_pattern}(/|$)")
        list(JOIN entries "\n" listing)
        file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/zip-entries" "${listing}\n")
        file(REMOVE "${package}")
        execute_process(COMMAND "${CPACK_DIVSUM_ZIP}" -X -9 -q "${package}" -@
            INPUT_FILE "${CPACK_TOPLEVEL_DIRECTORY}/zip-entries"
            WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
    elseif(name MATCHES "\\.deb$")
        divsum_can(can "${name}" "${CPACK_DIVSUM_DPKG_DEB}")
        if(NOT can)
            continue()
        endif()
        set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
        # The first folder of the install prefix (usr), where the files are.
        string(REGEX REPLACE "^/*([^/]+).*" "\\1" root "${CPACK_PACKAGING_INSTALL_PREFIX}")
        set(tree "${CPACK_TOPLEVEL_DIRECTORY}/deb-tree")
        file(REMOVE_RECURSE "${tree}")
        file(MAKE_DIRECTORY "${tree}/DEBIAN")
        file(COPY "${staging}/${root}" DESTINATION "${tree}")
        # Installed-Size in KiB: each file's size rounded up, and 1 for
        # every directory or other entry.
        divsum_entries("${tree}/${root}" entries)
        set(kib 0)
        foreach(entry IN LISTS entries)
            if(IS_DIRECTORY "${tree}/${root}/${entry}" OR IS_SYMLINK "${tree}/${root}/${entry}")
                math(EXPR kib "${kib} + 1")
            else()
                file(SIZE "${tree}/${root}/${entry}" bytes)
                math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
            endif()
        endforeach()
        math(EXPR kib "${kib} + 1")  # the root folder itself
        file(READ "${staging}/control" control)
        string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
        file(WRITE "${tree}/DEBIAN/control" "${control}")
        file(COPY_FILE "${staging}/md5sums" "${tree}/DEBIAN/md5sums")
        file(CHMOD "${tree}/DEBIAN/control" "${tree}/DEBIAN/md5sums"
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(CHMOD "${tree}" "${tree}/DEBIAN" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        divsum_touch("${tree}" entries)
        execute_process(COMMAND "${CPACK_DIVSUM_DPKG_DEB}" --root-owner-group -Zxz -b "${tree}" "${package}"
            OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
