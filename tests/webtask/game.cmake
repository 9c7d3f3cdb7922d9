# Game integration: Java runtime, launcher and LAN port, local versions and maps, delay detector.
vantorel_program(webtask_game_fake_game SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/FakeGame.cpp)
vantorel_test(webtask_game_lan_port_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/LanPortDetectorTest.cpp DEPS webtask_game)
vantorel_test(webtask_game_archive_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/ArchiveUnpackerTest.cpp DEPS webtask_game)
vantorel_test(webtask_game_local_store_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/LocalGameStoreTest.cpp DEPS webtask_game)
vantorel_test(webtask_game_java_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/JavaRuntimeTest.cpp DEPS webtask_game LABELS e2e)
vantorel_test(webtask_game_launcher_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/McLauncherTest.cpp DEPS webtask_game LABELS e2e)
if(TARGET webtask_game_launcher_test)
  add_dependencies(webtask_game_launcher_test webtask_game_fake_game)
endif()
vantorel_test(webtask_game_delay_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/DelayDetectorTest.cpp DEPS webtask_game LABELS threaded)
vantorel_test(webtask_game_jvm_defaults_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/game/JvmDefaultsTest.cpp DEPS webtask_game webtask_api
  LABELS e2e)
