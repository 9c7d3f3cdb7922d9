vantorel_test(core_assert_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AssertTest.cpp DEPS gt_core)
vantorel_test(core_random_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RandomTest.cpp DEPS gt_core)
vantorel_test(core_exception_family_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ExceptionFamilyTest.cpp DEPS gt_core)
vantorel_test(core_json_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JsonTest.cpp DEPS gt_core)
