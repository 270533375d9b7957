# Run by cpack (CPACK_PROJECT_CONFIG_FILE, through a file Packaging.cmake generates with the
# paths of the binaries) when it makes the package: Depends and Recommends read off the
# binaries by dpkg-shlibdeps. Depends is what the programs link; the window
# module's libraries (SDL2) are only recommended, since the program runs without them. CPack's
# own CPACK_DEBIAN_PACKAGE_SHLIBDEPS would scan every ELF file, the module too, and make SDL2 a
# dependency.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(WHORLS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT WHORLS_DPKG_SHLIBDEPS)
  # The same lists by hand, without versions.
  message(STATUS "whorls: no dpkg-shlibdeps; Depends and Recommends written by hand")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, zlib1g, libpng16-16, libgif7")
  if(CPACK_WHORLS_MODULE)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
  endif()
  return()
endif()

# dpkg-shlibdeps wants a source tree with a debian/control naming the package.
set(work "${CPACK_WHORLS_SHLIBDEPS_FOLDER}")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "Source: whorls\n\nPackage: whorls\nArchitecture: any\n")
set(arguments -O)
foreach(program IN LISTS CPACK_WHORLS_PROGRAMS)
  list(APPEND arguments "-e${program}")
endforeach()
if(CPACK_WHORLS_MODULE)
  # Anything the programs' Depends already gives is left out of Recommends by dpkg-shlibdeps.
  list(APPEND arguments -dRecommends "-e${CPACK_WHORLS_MODULE}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${WHORLS_DPKG_SHLIBDEPS} ${arguments}
                WORKING_DIRECTORY "${work}"
                RESULT_VARIABLE status
                OUTPUT_VARIABLE substitutions
                ERROR_VARIABLE problems)
file(REMOVE_RECURSE "${work}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "whorls: dpkg-shlibdeps failed:\n${problems}")
endif()

unset(CPACK_DEBIAN_PACKAGE_DEPENDS)
unset(CPACK_DEBIAN_PACKAGE_RECOMMENDS)
string(REPLACE "\n" ";" substitutions "${substitutions}")
foreach(line IN LISTS substitutions)
  if(line MATCHES "^shlibs:Depends=(.*)$")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^shlibs:Recommends=(.*)$")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT CPACK_DEBIAN_PACKAGE_DEPENDS)
  message(FATAL_ERROR "whorls: dpkg-shlibdeps gave no Depends:\n${substitutions}\n${problems}")
endif()
if(CPACK_WHORLS_MODULE AND NOT CPACK_DEBIAN_PACKAGE_RECOMMENDS)
  message(FATAL_ERROR "whorls: dpkg-shlibdeps gave no Recommends for the window module")
endif()
