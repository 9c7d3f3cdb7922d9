# The map store, the map dialog and the local resources page.
ui_window_test(ui_map_store_test MapStoreTest.cpp)
# Pictures of the map pages (scripts/screenshots runs it at 1x and 2x).
ui_window_test(ui_screenshots_maps_test MapScreenshotsTest.cpp)
