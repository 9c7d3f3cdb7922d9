# The small HTTP server's dispatch (deferred replies, requests per turn), in-process on a loop
# thread.
vantorel_test(server_http_dispatch_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HttpDeferredReplyTest.cpp
  DEPS vantorel_server LABELS threaded)
