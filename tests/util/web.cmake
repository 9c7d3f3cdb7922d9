vantorel_test(util_cookie_jar_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CookieJarTest.cpp DEPS gt_util)
vantorel_test(util_properties_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PropertiesTest.cpp DEPS gt_util)
vantorel_test(util_task_pool_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TaskPoolTest.cpp DEPS gt_util LABELS threaded)
vantorel_test(util_raw_http_client_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RawHttpClientTest.cpp DEPS gt_util LABELS threaded)
