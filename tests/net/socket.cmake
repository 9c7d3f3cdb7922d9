vantorel_test(net_socket_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SocketTest.cpp DEPS gt_net)
