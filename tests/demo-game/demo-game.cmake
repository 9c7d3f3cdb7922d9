# The demo game: its pure parts in-process, the built program headless as child processes, and
# its game version served by the reference server on the client's road.
vantorel_test(demo_game_logic_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoGameLogicTest.cpp
  DEPS demo_game_logic)
vantorel_test(demo_game_headless_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoGameHeadlessTest.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/DemoGameProcess.cpp
          ${CMAKE_SOURCE_DIR}/tests/server/E2eSupport.cpp
  DEPS webtask_game LABELS e2e TIMEOUT 180)
if(TARGET demo_game_headless_test)
  add_dependencies(demo_game_headless_test vantorel-demo-game)
endif()
if(TARGET webtask_api AND TARGET upgrader_logic)
  vantorel_test(demo_game_version_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoGameVersionTest.cpp
            ${CMAKE_SOURCE_DIR}/tests/server/E2eSupport.cpp
    DEPS webtask_api webtask_game upgrader_logic LABELS e2e TIMEOUT 180)
  if(TARGET demo_game_version_test)
    add_dependencies(demo_game_version_test vantorel-server vantorel-demo-game)
  endif()
endif()
