vantorel_test(net_size_header_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SizeHeaderTest.cpp DEPS gt_net LABELS threaded)
