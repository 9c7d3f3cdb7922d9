# Forwarding engine: tunnel protocol, TCP and UDP relays, tasks, host and guest forwarding.
vantorel_test(webtask_forward_rules_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/ForwardRulesTest.cpp DEPS webtask_forward)
vantorel_test(webtask_forward_tcp_channel_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/TcpForwardChannelTest.cpp DEPS webtask_forward
  LABELS threaded)
vantorel_test(webtask_forward_guest_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/GuestForwardTest.cpp DEPS webtask_forward
  LABELS threaded)
vantorel_test(webtask_forward_tunnel_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/TunnelChannelTest.cpp DEPS webtask_forward
  LABELS threaded)
vantorel_test(webtask_forward_tcp_tunnel_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/TcpTunnelProtocolTest.cpp DEPS webtask_forward
  LABELS threaded)
vantorel_test(webtask_forward_udp_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/UdpForwardTest.cpp DEPS webtask_forward
  LABELS threaded)
vantorel_test(webtask_forward_task_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/ForwardTaskTest.cpp DEPS webtask_forward
  LABELS threaded TIMEOUT 180)
vantorel_test(webtask_forward_guest_announce_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/forward/GuestAnnounceTest.cpp DEPS webtask_forward
  LABELS threaded)
