# bench_relay drives the built programs and outside tools (iperf3, sockperf, socat).
if(TARGET vantorel-relay)
  vantorel_program(bench_relay
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RelayBench.cpp ${CMAKE_SOURCE_DIR}/tests/server/E2eSupport.cpp
            ${CMAKE_SOURCE_DIR}/tests/server/TestGame.cpp
    DEPS Threads::Threads)
  add_dependencies(bench_relay vantorel-server vantorel-relay)
endif()
