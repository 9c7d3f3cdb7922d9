# The include arrows inside ui/ point from the window down to the session, never back up. The
# second test runs the check over a small tree with two upward arrows and one downward one, so
# that a check that stopped finding anything shows.
find_program(VANTOREL_PYTHON3 python3)
if(VANTOREL_PYTHON3)
  add_test(NAME ui_layout_check
    COMMAND ${VANTOREL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/check_ui_layers.py ${CMAKE_SOURCE_DIR})
  add_test(NAME ui_layout_check_finds_upward_arrows
    COMMAND ${VANTOREL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/check_ui_layers.py
      ${CMAKE_CURRENT_SOURCE_DIR}/layout_fixture)
  set_tests_properties(ui_layout_check ui_layout_check_finds_upward_arrows
    PROPERTIES LABELS layout TIMEOUT 60)
  set_tests_properties(ui_layout_check_finds_upward_arrows PROPERTIES
    PASS_REGULAR_EXPRESSION "UpwardDialog.cpp:2: dialogs includes ui/MainWindow.h.*UpwardRow.cpp:2: widgets includes ui/dialogs/MessageDialog.h.*\n2 include\\(s\\) point up a layer"
    FAIL_REGULAR_EXPRESSION "DownwardForm")
endif()
