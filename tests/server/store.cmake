# The store on both back-ends; the PostgreSQL cases start a private cluster of their own.
vantorel_test(server_store_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StoreTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/PostgresCluster.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/E2eSupport.cpp
  DEPS vantorel_server LABELS threaded TIMEOUT 300)
