vantorel_test(downloader_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DownloaderTest.cpp
  DEPS downloader_logic LABELS gui TIMEOUT 120)
set_property(TEST downloader_test APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
