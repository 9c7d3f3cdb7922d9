# The reference server and the relay command, driven as child processes.
set(_e2e_support ${CMAKE_CURRENT_SOURCE_DIR}/E2eSupport.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ScriptedAgent.cpp)
vantorel_test(server_tunnel_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TunnelServerTest.cpp ${_e2e_support}
  DEPS gt_core LABELS e2e TIMEOUT 180)
if(TARGET server_tunnel_test)
  add_dependencies(server_tunnel_test vantorel-server)
endif()
if(TARGET vantorel-relay)
  vantorel_test(server_relay_e2e_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RelayEndToEndTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/TestGame.cpp ${_e2e_support}
    DEPS gt_core LABELS e2e threaded TIMEOUT 600)
  if(TARGET server_relay_e2e_test)
    add_dependencies(server_relay_e2e_test vantorel-server vantorel-relay)
  endif()
endif()
if(TARGET vantorel-relay)
  vantorel_test(server_program_arguments_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ProgramArgumentsTest.cpp ${_e2e_support}
    DEPS gt_core LABELS e2e TIMEOUT 300)
  if(TARGET server_program_arguments_test)
    add_dependencies(server_program_arguments_test vantorel-server vantorel-relay)
  endif()
endif()
if(TARGET vantorel-relay)
  # Hundreds of host agents in this process against the real server; kept out of the sanitizer
  # passes (label "scale"), where it would take minutes.
  vantorel_test(server_many_rooms_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ManyRoomsTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/TestGame.cpp ${_e2e_support}
    DEPS webtask_forward LABELS e2e scale TIMEOUT 600)
  if(TARGET server_many_rooms_test)
    add_dependencies(server_many_rooms_test vantorel-server)
  endif()
endif()
