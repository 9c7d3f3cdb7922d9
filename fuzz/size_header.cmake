vantorel_fuzz_target(size_header SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/SizeHeaderFuzz.cpp DEPS gt_net)
