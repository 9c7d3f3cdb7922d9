vantorel_program(bench_json SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JsonBench.cpp DEPS gt_core)
