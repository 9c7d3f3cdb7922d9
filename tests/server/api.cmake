# The web API component, in-process on a loop thread, and a room created through it relayed end
# to end by the real programs.
vantorel_test(server_api_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ApiServerTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ApiTestClient.cpp
  DEPS vantorel_server LABELS threaded TIMEOUT 300)
if(TARGET vantorel-relay)
  vantorel_test(server_api_e2e_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ApiEndToEndTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ApiTestClient.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/TestGame.cpp ${CMAKE_CURRENT_SOURCE_DIR}/E2eSupport.cpp
    DEPS gt_net LABELS e2e threaded TIMEOUT 300)
  if(TARGET server_api_e2e_test)
    add_dependencies(server_api_e2e_test vantorel-server vantorel-relay)
  endif()
endif()
# The client's API records drive the client's forwarding engine against the real server.
if(TARGET webtask_forward AND TARGET webtask_api)
  vantorel_test(server_room_forward_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RoomForwardEndToEndTest.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/TestGame.cpp ${CMAKE_CURRENT_SOURCE_DIR}/E2eSupport.cpp
    DEPS webtask_api webtask_forward LABELS e2e threaded TIMEOUT 300)
  if(TARGET server_room_forward_test)
    add_dependencies(server_room_forward_test vantorel-server)
  endif()
endif()
# The demo pictures, decoded by Qt's PNG reader (an outside check of the writer).
if(TARGET Qt6::Gui)
  vantorel_test(server_demo_pictures_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoPicturesTest.cpp
    DEPS vantorel_server Qt6::Gui LABELS gui)
endif()
