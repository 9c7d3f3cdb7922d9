vantorel_fuzz_target(utf8_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/Utf8DecodeFuzz.cpp DEPS gt_core)
