# Pictures of every window for reviewing the look (scripts/screenshots runs it at 1x and 2x).
ui_window_test(ui_screenshots_test ScreenshotsTest.cpp)
