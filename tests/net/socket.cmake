vantorel_test(net_socket_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SocketTest.cpp DEPS gt_net)
vantorel_test(net_selector_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SocketEventSelectorTest.cpp DEPS gt_net LABELS threaded)
vantorel_test(net_tcp_channel_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TcpSocketChannelTest.cpp DEPS gt_net LABELS threaded)
