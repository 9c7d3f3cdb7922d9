vantorel_test(core_assert_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AssertTest.cpp DEPS gt_core)
vantorel_test(core_random_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RandomTest.cpp DEPS gt_core)
