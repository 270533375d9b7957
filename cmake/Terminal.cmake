# The terminal backend: the picture as half-block cells, its encoder and the platform that
# shows it; unit tests are picked up from tests/ with the others.
target_sources(whorls_core PRIVATE
  src/display/TerminalPicture.cpp
  src/display/TerminalFrameEncoder.cpp
)
target_sources(whorls_platform PRIVATE
  src/platform/TerminalPlatform.cpp
)

if(WHORLS_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(terminal_picture_bench bench/terminal_picture_bench.cpp)
    target_link_libraries(terminal_picture_bench PRIVATE whorls_platform benchmark::benchmark)
  endif()
endif()

if(WHORLS_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  # The real program in a real terminal: tmux on a socket of its own, driven by keys and signals.
  # (Not in a cross build: tmux would start the target binary directly.)
  add_test(NAME terminal_tmux
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/terminal/tmux_test.py
                   $<TARGET_FILE:whorls> $<TARGET_FILE:whorls-capture>)
  set_tests_properties(terminal_tmux PROPERTIES TIMEOUT 180)
endif()
