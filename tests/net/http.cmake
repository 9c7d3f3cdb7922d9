vantorel_test(net_url_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UrlTest.cpp DEPS gt_net)
vantorel_test(net_http_capsulator_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HttpCapsulatorTest.cpp DEPS gt_net)
vantorel_test(net_http_response_reader_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HttpResponseReaderTest.cpp DEPS gt_net)
