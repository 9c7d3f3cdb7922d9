vantorel_fuzz_target(json SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/JsonFuzz.cpp DEPS gt_core)
