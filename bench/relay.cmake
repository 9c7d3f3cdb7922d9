# bench_relay drives the built programs and outside tools (iperf3, sockperf, socat, strace, ip,
# tc); the scale part runs a thousand host forwards in-process.
if(TARGET vantorel-relay)
  vantorel_program(bench_relay
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RelayBench.cpp ${CMAKE_SOURCE_DIR}/tests/server/E2eSupport.cpp
            ${CMAKE_SOURCE_DIR}/tests/server/TestGame.cpp
    DEPS webtask_forward Threads::Threads)
  add_dependencies(bench_relay vantorel-server vantorel-relay bench_alloc_count)
  # LD_PRELOAD'ed into a relay to count its allocations.
  add_library(bench_alloc_count MODULE ${CMAKE_CURRENT_SOURCE_DIR}/AllocCount.cpp)
  target_link_libraries(bench_alloc_count PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
endif()
