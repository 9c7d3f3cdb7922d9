vantorel_test(core_string_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StringTest.cpp DEPS gt_core)
vantorel_test(core_text_conversion_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TextConversionTest.cpp DEPS gt_core)
