# What `cmake --install` puts in place, and the packages cpack makes of it: on
# Linux a tarball and, where they can be made, a .deb and an .rpm; on Windows
# a zip. Two builds of the same commit give the same packages, byte for byte:
# see cmake/cpack_project.cmake and the pre- and post-build scripts beside it.

include(${PROJECT_SOURCE_DIR}/cmake/release.cmake)
divsum_release(${PROJECT_SOURCE_DIR}/CHANGELOG.md divsum_release_version divsum_release_date
    divsum_release_epoch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
if(NOT divsum_release_version VERSION_EQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest release is ${divsum_release_version}, but the "
        "project's version is ${PROJECT_VERSION}: give the release its entry")
endif()
# The man page names the version in its header, where man shows it.
file(STRINGS ${PROJECT_SOURCE_DIR}/divsum.1 divsum_man_header REGEX "^\\.TH ")
if(NOT divsum_man_header MATCHES "\"${PROJECT_NAME} ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "divsum.1's header (${divsum_man_header}) does not name "
        "${PROJECT_NAME} ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/divsum.1)

set(DIVSUM_PACKAGE_MAINTAINER
    "divsum maintainers <maintainers@users.noreply.c-seed-b280a06b.example>"
    CACHE STRING "Maintainer of the Debian and RPM packages")

install(TARGETS divsum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# After CMake's own strip (cmake --install --strip, and cpack), which runs
# when the install does: for ELF, drop what Debian's dh_strip drops too, the
# compilers' .comment notes; for the Windows exe, strip it again with the
# header's time stamp at 0, where the link put it, since strip stamps the
# time it ran (or SOURCE_DATE_EPOCH). Which applies is decided here, for the
# target being built, not when the install runs on the build machine.
set(divsum_installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:divsum>")
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"${divsum_installed}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
elseif(WIN32)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0
                \"${CMAKE_STRIP}\" \"${divsum_installed}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endif()

# The documents a packager keeps: the README and the pages it links to, the
# manual page, the changelog and the licence. The benchmark's runs (charts and
# samples) stay in the source tree.
file(GLOB divsum_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)

if(WIN32)
    install(FILES README.md LICENSE CHANGELOG.md DESTINATION .)
    install(FILES ${divsum_doc_pages} DESTINATION docs)
else()
    # The manual page and changelog, compressed as Debian policy asks (and
    # as every distribution installs them).
    find_program(DIVSUM_GZIP gzip)
    if(DIVSUM_GZIP)
        set(divsum_gzip ${CMAKE_COMMAND} -DGZIP=${DIVSUM_GZIP})
        add_custom_command(OUTPUT divsum.1.gz
            COMMAND ${divsum_gzip} -DINPUT=${PROJECT_SOURCE_DIR}/divsum.1
                -DOUTPUT=${PROJECT_BINARY_DIR}/divsum.1.gz -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
            DEPENDS divsum.1 cmake/gzip.cmake VERBATIM)
        add_custom_command(OUTPUT changelog.gz
            COMMAND ${divsum_gzip} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                -DPACKAGE=${PROJECT_NAME} -DMAINTAINER=${DIVSUM_PACKAGE_MAINTAINER}
                -DOUTPUT=${PROJECT_BINARY_DIR}/changelog.gz
                -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
            DEPENDS CHANGELOG.md cmake/changelog.cmake cmake/release.cmake cmake/gzip.cmake
            VERBATIM)
        add_custom_target(divsum_docs ALL DEPENDS divsum.1.gz changelog.gz)
        install(FILES ${PROJECT_BINARY_DIR}/divsum.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    else()
        message(STATUS "No gzip: the manual page is installed uncompressed, without a changelog")
        install(FILES divsum.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
    install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${divsum_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
endif()

set(CPACK_PACKAGE_VENDOR "divsum")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [=[
divsum reads one integer n from standard input, adds up every positive
divisor of n by testing each candidate from 1 to n with one 32-bit signed
remainder, and times that loop alone with the C runtime's clock(). It writes
the elapsed clock ticks on a line of their own, then the divisor sum: two
bare numbers, for people who want to know what a plain division-bound loop
costs on their CPU and for the scripts that read them.]=])
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(CPACK_SYSTEM_NAME win32)
    else()
        set(CPACK_SYSTEM_NAME win64)
    endif()
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()

# A .deb and an .rpm next to the tarball: in native Linux builds, and in
# static cross-builds, which need no libraries looked up on this machine.
# Each is made where its tools are: dpkg-shlibdeps works out a dynamic
# build's Depends, rpmbuild builds any RPM.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND (divsum_link_static OR NOT CMAKE_CROSSCOMPILING))
    if(NOT divsum_link_static)
        find_program(DIVSUM_DPKG_SHLIBDEPS dpkg-shlibdeps)
    endif()
    if(divsum_link_static OR DIVSUM_DPKG_SHLIBDEPS)
        list(APPEND CPACK_GENERATOR DEB)
    else()
        message(STATUS "No dpkg-shlibdeps (package dpkg-dev) to work out the libraries a "
            "dynamic divsum needs: cpack makes no .deb")
    endif()
    find_program(DIVSUM_RPMBUILD rpmbuild)
    if(DIVSUM_RPMBUILD)
        list(APPEND CPACK_GENERATOR RPM)
    else()
        message(STATUS "No rpmbuild (package rpm): cpack makes no .rpm")
    endif()
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DIVSUM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(DIVSUM_DEBIAN_ARCH)
    # Debian's name, not dpkg's guess, which knows only the machine it runs on.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DIVSUM_DEBIAN_ARCH})
endif()
# A static program needs nothing; a dynamic one, the libraries it was linked to.
if(NOT divsum_link_static)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
# The RPM's own %changelog, from CHANGELOG.md's releases, signed by the
# maintainer: without one CPack writes a placeholder in another's name.
execute_process(COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
        -DMAINTAINER=${DIVSUM_PACKAGE_MAINTAINER} -DFORMAT=rpm
        -DRELEASE=${CPACK_RPM_PACKAGE_RELEASE} -DOUTPUT=${PROJECT_BINARY_DIR}/rpm-changelog
        -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
    COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake)
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
# Installed under /usr only: not relocatable.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Development/Tools")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
if(DIVSUM_RPM_ARCH)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE ${DIVSUM_RPM_ARCH})
endif()
# The RPM installs under /usr (CPack's default, which the source RPM's own
# build is given too); its standard directories belong to the system.
set(CPACK_RPM_SOURCE_PKG_PACKAGING_INSTALL_PREFIX /usr)
set(divsum_rpm_prefix /usr)
if(CPACK_PACKAGING_INSTALL_PREFIX)
    string(REGEX REPLACE "/$" "" divsum_rpm_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${divsum_rpm_prefix}/${CMAKE_INSTALL_MANDIR}
    ${divsum_rpm_prefix}/${CMAKE_INSTALL_MANDIR}/man1 ${divsum_rpm_prefix}/${CMAKE_INSTALL_DATAROOTDIR}/doc)
set(CPACK_RPM_USER_FILELIST "%license ${divsum_rpm_prefix}/${CMAKE_INSTALL_DOCDIR}/LICENSE")
# rpmbuild's own stamps (build time, host) fixed, and from SOURCE_DATE_EPOCH
# like the other packages' file times; the Packager, as the .deb's Maintainer.
string(CONCAT CPACK_RPM_SPEC_MORE_DEFINE
    "%define _buildhost reproducible\n"
    "%define use_source_date_epoch_as_buildtime 1\n"
    "%define clamp_mtime_to_source_date_epoch 1\n"
    "%define packager ${DIVSUM_PACKAGE_MAINTAINER}")

# The source RPM that the binary RPMs name, made by
# cpack --config CPackSourceConfig.cmake: the source tree without its build
# folders and git's files.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build/" "\\\\.swp$")

# What the scripts run by cpack need to know.
configure_file(packaging/copyright.in copyright @ONLY)
set(CPACK_DIVSUM_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_DIVSUM_RELEASE_EPOCH ${divsum_release_epoch})
set(CPACK_DIVSUM_COPYRIGHT ${PROJECT_BINARY_DIR}/copyright)
if(divsum_link_static)
    set(CPACK_DIVSUM_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
endif()
find_program(DIVSUM_TAR NAMES gtar tar)
find_program(DIVSUM_ZIP zip)
find_program(DIVSUM_DPKG_DEB dpkg-deb)
set(CPACK_DIVSUM_TAR "${DIVSUM_TAR}")
set(CPACK_DIVSUM_ZIP "${DIVSUM_ZIP}")
set(CPACK_DIVSUM_GZIP "${DIVSUM_GZIP}")
set(CPACK_DIVSUM_DPKG_DEB "${DIVSUM_DPKG_DEB}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_pre_build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_post_build.cmake)
include(CPack)
