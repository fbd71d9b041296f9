# The tray icon tests write PNG variants (interlaced) with libspng directly.
target_link_libraries(ui_tests PRIVATE PkgConfig::SPNG)
