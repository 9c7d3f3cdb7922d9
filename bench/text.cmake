vantorel_program(bench_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TextBench.cpp DEPS gt_core)
