vantorel_fuzz_target(cookie SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/CookieFuzz.cpp DEPS gt_util)
