# The door kit: the runtime installed as a library for doors of their own,
# with its front header under include/tessra/, a pkg-config file and a CMake
# package (find_package(Tessra) gives Tessra::tessra). Included once from
# the top-level CMakeLists.txt after the runtime library is defined.
include(GNUInstallDirs)

# The front header, as the tree's own programs include it.
target_include_directories(tessra PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>)

# A door links the runtime statically: one self-contained program that does
# not depend on the library's version on the machine it runs on. The archive
# is the one the tree's programs link; a door pulls in only what it uses.
# Component "tessra" as every other installed file: the package takes it,
# and an install of that component alone leaves install_manifest.txt be.
install(TARGETS tessra ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tessra)
install(FILES ${CMAKE_SOURCE_DIR}/include/tessra/door.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessra
        COMPONENT tessra)
# A stripped install (cmake --install --strip, the package) keeps the
# archive's symbols, which a door links against, and drops its debugging
# information, most of its size.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:tessra>\"
      RESULT_VARIABLE tessra_strip_result)
    if(NOT tessra_strip_result EQUAL 0)
      message(FATAL_ERROR \"cannot strip the debugging information of the door kit's library\")
    endif()
  endif()
" COMPONENT tessra)

# A library built with the sanitizers needs them in every program it links.
set(TESSRA_KIT_LINK_FLAGS "")
if(TESSRA_SANITIZE)
  set(TESSRA_KIT_LINK_FLAGS "-fsanitize=address,undefined")
endif()

set(TESSRA_KIT_VERSION "${PROJECT_VERSION}")
if(NOT TESSRA_KIT_VERSION)
  set(TESSRA_KIT_VERSION "0")
endif()

# The installed files find the prefix from their own place: up from the
# library directory by as many steps as it has parts (lib, or
# lib/x86_64-linux-gnu), so a prefix given at install time still holds.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "the door kit needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
set(TESSRA_KIT_UP "")
string(REPLACE "/" ";" _tessra_libdir_parts "${CMAKE_INSTALL_LIBDIR}")
foreach(_part ${_tessra_libdir_parts})
  string(APPEND TESSRA_KIT_UP "/..")
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/cmake/tessra.pc.in ${CMAKE_BINARY_DIR}/kit/tessra.pc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/TessraConfig.cmake.in ${CMAKE_BINARY_DIR}/kit/TessraConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/TessraConfigVersion.cmake
  VERSION ${TESSRA_KIT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/tessra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT tessra)
install(FILES ${CMAKE_BINARY_DIR}/kit/TessraConfig.cmake ${CMAKE_BINARY_DIR}/kit/TessraConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Tessra COMPONENT tessra)
