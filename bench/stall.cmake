# The window-thread stall of the client against the reference service (direct, delayed,
# stopped); needs the window library and the end-to-end helpers.
if(TARGET vantorel_ui)
  vantorel_program(bench_window_stall SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WindowStallBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/server/E2eSupport.cpp DEPS vantorel_ui Threads::Threads)
  if(TARGET vantorel-server)
    add_dependencies(bench_window_stall vantorel-server)
  endif()
endif()
