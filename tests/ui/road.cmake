# Two clients play the real demo game together through a real service (download, install,
# check, launch through the version's template). Takes the fixed guest port 127.0.0.1:25501.
ui_window_test(ui_demo_game_road_test DemoGameRoadTest.cpp)
if(TARGET ui_demo_game_road_test)
  add_dependencies(ui_demo_game_road_test vantorel-demo-game Downloader Upgrader)
  set_property(TEST ui_demo_game_road_test PROPERTY RESOURCE_LOCK guest_port_25501)
endif()
