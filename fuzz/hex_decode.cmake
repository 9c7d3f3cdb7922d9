vantorel_fuzz_target(hex_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/HexDecodeFuzz.cpp DEPS gt_core)
