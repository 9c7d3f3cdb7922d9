# The demo game's window (a separate program: it links the demo game, not the client), with its
# pictures for scripts/screenshots.
find_package(Qt6 REQUIRED COMPONENTS Test)
vantorel_test(ui_screenshots_demo_game SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoGameWindowTest.cpp
  DEPS demo_game_logic webtask_forward Qt6::Test LABELS gui)
if(TARGET ui_screenshots_demo_game)
  set_property(TEST ui_screenshots_demo_game APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
