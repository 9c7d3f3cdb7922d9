# The web API component, in-process on a loop thread, and a room created through it relayed end
# to end by the real programs.
vantorel_test(server_api_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ApiServerTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ApiTestClient.cpp
  DEPS vantorel_server LABELS threaded TIMEOUT 300)
