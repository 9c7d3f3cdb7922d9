vantorel_fuzz_target(config_file SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ConfigFileFuzz.cpp DEPS vantorel_server)
