vantorel_fuzz_target(url SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/UrlFuzz.cpp DEPS gt_net)
