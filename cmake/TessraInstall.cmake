# What `cmake --install` puts where, in the places GNUInstallDirs names: the
# programs, the door's COMMAND.COM, a ready example door, the examples, the
# systemd units and the manual pages. The runtime as a library is not here.
# All of it is the component "tessra", so that the install tests can install
# it alone (`--component tessra`) and leave install_manifest.txt, the list of
# the sysop's own install, as it was.

install(TARGETS ${TESSRA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tessra)
# The door looks for its COMMAND.COM beside itself, then in
# <bindir>/../share/tessra/.
install(FILES platform/dos/COMMAND.COM DESTINATION ${CMAKE_INSTALL_DATADIR}/tessra COMPONENT tessra)

# The stand-alone telnet door's script, which the systemd units run.
install(PROGRAMS examples/launcher/standalone-door.sh
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessra COMPONENT tessra)

# A door directory that works as it is (settings, list, screens, the board's
# screens and the board configuration): the units' default, read-only.
install(FILES examples/VRM_DSP1.CFG examples/VRM_DSP2.CFG examples/WELCOME.ANS examples/NEWS.ASC
              examples/COLOURS.ANS examples/launcher/HALCYON.CF
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tessra/door COMPONENT tessra)
install(DIRECTORY examples/screens DESTINATION ${CMAKE_INSTALL_DATADIR}/tessra/door COMPONENT tessra)

# The examples as they are in the source, for the sysop to copy and change.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS
        COMPONENT tessra PATTERN make-screens.py EXCLUDE)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tessra)

# Manual pages, compressed as man expects them on Debian.
find_program(TESSRA_GZIP gzip REQUIRED)
set(TESSRA_MAN_PAGES vrmdsp.1 tessra-door.1 tessra-attach.1 hcyrec.1)
set(TESSRA_MAN_GZ)
foreach(page ${TESSRA_MAN_PAGES})
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/man/${page} ${CMAKE_BINARY_DIR}/man/${page}
    COMMAND ${TESSRA_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${page}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND TESSRA_MAN_GZ ${gz})
endforeach()
add_custom_target(tessra_man ALL DEPENDS ${TESSRA_MAN_GZ})
install(FILES ${TESSRA_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tessra)

# systemd units under <prefix>/lib/systemd/system (systemd's own place, not
# the library directory). They name the installed programs by their full
# paths, so they are written at install time, for the prefix installed to.
install(CODE "
  set(TESSRA_UNIT_SOURCE \"${CMAKE_SOURCE_DIR}/systemd\")
  set(TESSRA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(TESSRA_LIBEXECDIR \"${CMAKE_INSTALL_LIBEXECDIR}\")
  set(TESSRA_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/install_units.cmake\")
" COMPONENT tessra)
