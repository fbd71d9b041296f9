# The tray icon tests write PNG variants (interlaced) with libspng directly.
target_link_libraries(tray_tests PRIVATE PkgConfig::SPNG)
