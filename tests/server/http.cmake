# The web components' HTTP server: how it reads request heads, and its limits on loopback.
vantorel_test(server_http_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HttpRequestHeadTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/HttpServerTest.cpp
  DEPS vantorel_server LABELS threaded)
