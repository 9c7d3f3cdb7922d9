vantorel_test(core_thread_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ThreadTest.cpp DEPS gt_core LABELS threaded)
vantorel_test(core_sync_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SyncTest.cpp DEPS gt_core LABELS threaded)
vantorel_test(core_timer_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TimerTest.cpp DEPS gt_core)
vantorel_test(core_stream_buffer_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StreamBufferTest.cpp DEPS gt_core)
