vantorel_test(core_assert_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AssertTest.cpp DEPS gt_core)
