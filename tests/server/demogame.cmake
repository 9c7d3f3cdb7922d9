# The demo game version's archive and upgrade tree, written from a stand-in program.
vantorel_test(server_demo_game_version_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoGameVersionFilesTest.cpp DEPS vantorel_server)
