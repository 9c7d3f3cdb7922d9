# What the client shows and opens from a service it cannot trust: the safe rich-text subset, a
# hostile imitation of the web API, and markup sent by an ordinary player through the real service.
ui_window_test(ui_rich_text_test RichTextTest.cpp)
ui_window_test(ui_hostile_service_test HostileServiceTest.cpp)
if(TARGET ui_hostile_service_test)
  add_dependencies(ui_hostile_service_test ui_hall_test_game)
endif()
