vantorel_fuzz_target(properties SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/PropertiesFuzz.cpp DEPS gt_util)
