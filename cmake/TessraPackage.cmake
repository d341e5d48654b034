# The Debian package: `cpack -G DEB` in the build directory (or
# scripts/make-deb.sh) makes tessra_<version>_<arch>.deb from what
# `cmake --install` puts under /usr, with the maintainer scripts that make
# the tessra system user and its /var/lib/tessra.

set(TESSRA_PACKAGE_MAINTAINER "Tessra developers <tessra@example.org>" CACHE STRING
    "The package's Maintainer field and the signature of its change log")
set(CPACK_PACKAGE_CONTACT "${TESSRA_PACKAGE_MAINTAINER}")

# A native package keeps its change log as changelog.gz beside the copyright.
configure_file(packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/package/changelog.src @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/package/changelog.src
          ${CMAKE_BINARY_DIR}/package/changelog
  COMMAND ${TESSRA_GZIP} -9nf ${CMAKE_BINARY_DIR}/package/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.src VERBATIM)
add_custom_target(tessra_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tessra)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door runtime and the vrmdsp display door")
set(CPACK_PACKAGE_DESCRIPTION "vrmdsp is a display door for bulletin-board systems: it shows a caller
a series of ANSI or plain-text screens, each followed by a prompt and a
wait for a key, mirrors everything on the sysop's screen, and writes the
caller's time back to the BBS's drop file. It runs on Tessra, a door
runtime that gives the door a small emulated PC whose serial ports are
sockets, stdin/stdout or real serial lines.
.
The package holds the door, the launcher tessra-door for DOOR32.SYS and
DOOR.SYS, the sysop console tessra-attach, the record tool hcyrec, an
example door and systemd units for a stand-alone telnet door.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) finds libtelnet and the C++ run time from the
# programs; without it they are named here.
find_program(TESSRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
# adduser for the system user; flock (util-linux) is essential.
if(TESSRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libc6, libstdc++6, libtelnet2")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "socat")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lrzsz")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The units are written for the real prefix, so the staging area is a DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
