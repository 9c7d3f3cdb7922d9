vantorel_fuzz_target(tunnel_server SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TunnelServerFuzz.cpp DEPS vantorel_server)
