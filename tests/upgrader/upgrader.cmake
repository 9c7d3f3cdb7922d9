add_library(upgrade_test_servers STATIC ${CMAKE_CURRENT_SOURCE_DIR}/UpgradeServers.cpp)
target_include_directories(upgrade_test_servers PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(upgrade_test_servers PUBLIC vantorel_server Threads::Threads)

vantorel_test(upgrader_logic_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UpgraderTest.cpp
  DEPS upgrader_logic upgrade_test_servers LABELS threaded TIMEOUT 180)

if(TARGET upgrader_wizard)
  vantorel_test(upgrader_wizard_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WizardTest.cpp
    DEPS upgrader_wizard upgrade_test_servers LABELS gui TIMEOUT 180)
  set_property(TEST upgrader_wizard_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  add_dependencies(upgrader_wizard_test Upgrader)
endif()
