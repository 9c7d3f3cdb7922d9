vantorel_fuzz_target(base64_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/Base64DecodeFuzz.cpp DEPS gt_core)
