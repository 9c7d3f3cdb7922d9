vantorel_test(server_files_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FileServerTest.cpp
  DEPS vantorel_server LABELS threaded)
