vantorel_fuzz_target(game_text SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/GameTextFuzz.cpp DEPS webtask_game)
