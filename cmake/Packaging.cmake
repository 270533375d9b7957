# Installing whorls and packing it as a Debian package:
#   cmake --install build [--prefix DIR]
#   (cd build && cpack -G DEB)
include(GNUInstallDirs)

install(TARGETS whorls whorls-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET whorls-window)
  # Where the program looks for it, relative to its own folder.
  install(TARGETS whorls-window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/whorls)
endif()
if(TARGET whorls-saver)
  # Where XScreenSaver looks for its graphics programs, and for their settings by their names.
  install(TARGETS whorls-saver RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
  install(FILES ${PROJECT_SOURCE_DIR}/data/whorls-saver.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
endif()

# The man pages and the changelog are installed compressed, as Debian wants them, by gzip -9n:
# it stores neither name nor time, so that every build makes the same bytes.
find_program(WHORLS_GZIP gzip REQUIRED)
set(WHORLS_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
set(WHORLS_COMPRESSED_FILES "")
foreach(source docs/whorls.6 docs/whorls-saver.6 docs/whorls-capture.1 data/debian/changelog)
  get_filename_component(plain ${source} NAME)
  set(plain ${WHORLS_COMPRESSED_DIR}/${plain})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${plain}
    COMMAND ${WHORLS_GZIP} -9nf ${plain}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}" VERBATIM)
  list(APPEND WHORLS_COMPRESSED_FILES ${plain}.gz)
endforeach()
add_custom_target(whorls_compressed ALL DEPENDS ${WHORLS_COMPRESSED_FILES})
install(FILES ${WHORLS_COMPRESSED_DIR}/whorls.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
if(TARGET whorls-saver)
  install(FILES ${WHORLS_COMPRESSED_DIR}/whorls-saver.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()
install(FILES ${WHORLS_COMPRESSED_DIR}/whorls-capture.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${WHORLS_COMPRESSED_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/data/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Each override says why the tag does not apply. Only the package has them (CPack installs this
# component too, see CPACK_INSTALL_CMAKE_PROJECTS); `cmake --install` leaves them out.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME whorls
        COMPONENT debian EXCLUDE_FROM_ALL)

install(FILES ${PROJECT_SOURCE_DIR}/data/whorls.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 192 256 512)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/whorls-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME whorls.png)
endforeach()

# A package of a version the changelog does not describe would be a lie in both.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog WHORLS_CHANGELOG_TOP LIMIT_COUNT 1)
string(FIND "${WHORLS_CHANGELOG_TOP}" "whorls (${PROJECT_VERSION}) " WHORLS_CHANGELOG_AT)
if(NOT WHORLS_CHANGELOG_AT EQUAL 0)
  message(FATAL_ERROR "data/debian/changelog starts with \"${WHORLS_CHANGELOG_TOP}\", not with "
                      "version ${PROJECT_VERSION}: add an entry for it")
endif()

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
playback as GIF. whorls-saver shows it as an XScreenSaver graphics program.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Everything that `cmake --install` installs, and the files only the package has.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};whorls;ALL;/"
                                 "${PROJECT_BINARY_DIR};whorls;debian;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WHORLS_PACKAGE_MAINTAINER}")
# Not "games": there is nothing to play or win, and the programs are in /usr/bin, not
# /usr/games. It is a display animation and its capture tool, which Debian files under misc.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(TARGET whorls-saver)
  # whorls-saver is a graphics program of that screensaver, which runs it.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
endif()
# Depends: the shared libraries the programs link (libpng and giflib for the capture tool,
# the C and C++ runtimes), read off them when the package is made. The window module's SDL2 is
# only recommended: without it the program runs in the terminal or off-screen.
set(WHORLS_DEPENDS_SCRIPT "${PROJECT_BINARY_DIR}/CMakeFiles/whorls-package-depends.cmake")
set(WHORLS_MODULE_FILE "")
set(WHORLS_SAVER_FILE "")
if(TARGET whorls-saver)
  set(WHORLS_SAVER_FILE ";$<TARGET_FILE:whorls-saver>")
endif()
if(TARGET whorls-window)
  set(WHORLS_MODULE_FILE "$<TARGET_FILE:whorls-window>")
endif()
file(GENERATE OUTPUT "${WHORLS_DEPENDS_SCRIPT}" CONTENT
"set(CPACK_WHORLS_PROGRAMS \"$<TARGET_FILE:whorls>;$<TARGET_FILE:whorls-capture>${WHORLS_SAVER_FILE}\")
set(CPACK_WHORLS_MODULE \"${WHORLS_MODULE_FILE}\")
set(CPACK_WHORLS_SHLIBDEPS_FOLDER \"${PROJECT_BINARY_DIR}/CMakeFiles/whorls-shlibdeps\")
include(\"${PROJECT_SOURCE_DIR}/cmake/PackageDepends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE "${WHORLS_DEPENDS_SCRIPT}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

include(CPack)

if(WHORLS_BUILD_TESTS)
  add_test(NAME install_files COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install-files.sh
                                      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:whorls-capture>)
endif()
