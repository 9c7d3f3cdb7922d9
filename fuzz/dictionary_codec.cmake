vantorel_fuzz_target(dictionary_codec SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/DictionaryCodecFuzz.cpp DEPS gt_core)
