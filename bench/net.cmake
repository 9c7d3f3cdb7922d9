vantorel_program(bench_net SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NetBench.cpp DEPS gt_net Threads::Threads)
