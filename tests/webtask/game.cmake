# Game integration: Java runtime, launcher and LAN port, local versions and maps, delay detector.
vantorel_test(webtask_game_lan_port_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/LanPortDetectorTest.cpp DEPS webtask_game)
