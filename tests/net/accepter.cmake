vantorel_test(net_accepter_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TcpSocketAccepterTest.cpp DEPS gt_net)
