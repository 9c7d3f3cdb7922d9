# What the client shows and opens from a service it cannot trust: the safe rich-text subset, a
# hostile imitation of the web API, and markup sent by an ordinary player through the real service.
ui_window_test(ui_rich_text_test RichTextTest.cpp)
ui_window_test(ui_hostile_service_test HostileServiceTest.cpp)
ui_window_test(ui_markup_attack_test MarkupAttackTest.cpp)
foreach(t ui_hostile_service_test ui_markup_attack_test)
  if(TARGET ${t})
    add_dependencies(${t} ui_hall_test_game)
  endif()
endforeach()
