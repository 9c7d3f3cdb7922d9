vantorel_fuzz_target(lan_announcement SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/LanAnnouncementFuzz.cpp
  DEPS webtask_forward)
