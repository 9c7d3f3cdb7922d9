# The several-process layout of scripts/cluster (PostgreSQL, HAProxy), with failures.
if(TARGET vantorel-relay)
  vantorel_test(server_cluster_e2e_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ClusterEndToEndTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ApiTestClient.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/TestGame.cpp ${CMAKE_CURRENT_SOURCE_DIR}/E2eSupport.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/PostgresCluster.cpp
    DEPS vantorel_server LABELS e2e threaded TIMEOUT 400)
  if(TARGET server_cluster_e2e_test)
    add_dependencies(server_cluster_e2e_test vantorel-server vantorel-relay)
  endif()
endif()
