vantorel_fuzz_target(user_api SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/UserApiFuzz.cpp DEPS vantorel_server)
