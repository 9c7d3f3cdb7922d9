# The web API's form reading and attempt counting, without a server.
vantorel_test(server_form_text_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FormTextTest.cpp
  DEPS vantorel_server)
