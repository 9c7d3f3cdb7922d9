vantorel_test(net_url_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UrlTest.cpp DEPS gt_net)
