# The user API client and the client session: against a scripted loopback server, on temporary
# folders, and against the reference server started as a child process.
vantorel_test(webtask_api_client_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api/ApiClientTest.cpp DEPS webtask_api LABELS threaded)
vantorel_test(webtask_client_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api/ClientTest.cpp DEPS webtask_api LABELS threaded)
vantorel_test(webtask_service_session_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api/ServiceSessionTest.cpp
          ${CMAKE_SOURCE_DIR}/tests/server/E2eSupport.cpp
  DEPS webtask_api LABELS e2e TIMEOUT 300)
if(TARGET webtask_service_session_test AND TARGET vantorel-server)
  add_dependencies(webtask_service_session_test vantorel-server)
endif()
vantorel_test(webtask_service_error_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api/ServiceErrorTest.cpp DEPS webtask_api LABELS threaded)
vantorel_test(webtask_service_address_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/api/ServiceAddressTest.cpp DEPS webtask_api)
