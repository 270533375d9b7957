# The window backend (SDL2) and its test under a virtual X server. A build without it (such as
# the aarch64 cross build, which has no SDL2 for its target) falls back to the other screens.
if(NOT WHORLS_WINDOW)
  return()
endif()

find_package(SDL2 REQUIRED)

target_sources(whorls_platform PRIVATE
  src/platform/WindowKeys.cpp
  src/platform/WindowPlatform.cpp
  src/platform/X11Errors.cpp
)
target_link_libraries(whorls_platform PUBLIC SDL2::SDL2 ${CMAKE_DL_LIBS})
target_compile_definitions(whorls_platform PUBLIC WHORLS_HAVE_WINDOW)

if(WHORLS_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Exit status 77: no virtual X server on this machine, so nothing to test against.
  add_test(NAME window.xvfb
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/window_test.py
            $<TARGET_FILE:whorls> $<TARGET_FILE:whorls-capture>)
  set_tests_properties(window.xvfb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
