# The service's configuration file and how it joins the command line.
vantorel_test(server_config_file_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ConfigFileTest.cpp
  DEPS vantorel_server)
