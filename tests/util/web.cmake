vantorel_test(util_cookie_jar_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CookieJarTest.cpp DEPS gt_util)
vantorel_test(util_properties_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PropertiesTest.cpp DEPS gt_util)
vantorel_test(util_task_pool_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TaskPoolTest.cpp DEPS gt_util LABELS threaded)
