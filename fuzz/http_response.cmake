vantorel_fuzz_target(http_response SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/HttpResponseFuzz.cpp DEPS gt_net)
