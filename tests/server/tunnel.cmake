# The tunnel component in-process: its own loop thread, and its limits with small values.
vantorel_test(server_loops_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ServerLoopsTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/E2eSupport.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/ScriptedAgent.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ApiTestClient.cpp
  DEPS vantorel_server LABELS threaded TIMEOUT 120)
vantorel_test(server_tunnel_limits_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TunnelLimitsTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/E2eSupport.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/ScriptedAgent.cpp
  DEPS vantorel_server LABELS threaded TIMEOUT 120)
