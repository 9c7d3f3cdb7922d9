vantorel_fuzz_target(forward_tunnel SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ForwardTunnelFuzz.cpp DEPS webtask_forward)
