# Installing whorls and packing it as a Debian package:
#   cmake --install build [--prefix DIR]
#   (cd build && cpack -G DEB)
include(GNUInstallDirs)

install(TARGETS whorls whorls-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/whorls.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/docs/whorls-capture.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/whorls.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 64 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/whorls-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME whorls.png)
endforeach()

set(WHORLS_PACKAGE_MAINTAINER "whorls maintainers <maintainers@whorls.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME whorls)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${WHORLS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dotted figure drawn over six pages, then cycled")
set(CPACK_PACKAGE_DESCRIPTION
    "whorls builds one fixed figure dot by dot on a 320x200 picture in 16 colours,
spreading it over six pages, and then shows the pages in turn. The arrow keys
change the speed, Enter or Esc ends. It shows in a window, in the terminal, or
nowhere. whorls-capture runs it off-screen and writes its pages as PNG and its
playback as GIF.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WHORLS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dependencies are the shared libraries the binaries really link (SDL2 once the window is
# built in, libpng and giflib for the capture tool, the C and C++ runtimes), read off the
# binaries by dpkg-shlibdeps; without it, the same list by hand.
find_program(WHORLS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(WHORLS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(depends "libc6, libgcc-s1, libstdc++6, libpng16-16, libgif7")
  if(TARGET SDL2::SDL2)
    string(APPEND depends ", libsdl2-2.0-0")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
endif()

include(CPack)

if(WHORLS_BUILD_TESTS)
  add_test(NAME install_files COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install-files.sh)
endif()
