vantorel_test(net_udp_channel_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UdpSocketChannelTest.cpp DEPS gt_net LABELS threaded)
