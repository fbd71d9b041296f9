# A process that starts keep-awake and waits to be killed: the keep-awake test kills it
# and checks that the inhibitor child goes with it.
add_executable(keep_awake_owner ${CMAKE_CURRENT_LIST_DIR}/keep_awake_owner.cpp)
target_link_libraries(keep_awake_owner PRIVATE quivvel_host quivvel_warnings)
add_dependencies(host_tests keep_awake_owner quivvel_sounds)
target_compile_definitions(host_tests PRIVATE
  KEEP_AWAKE_OWNER="$<TARGET_FILE:keep_awake_owner>"
  QUIVVEL_SOUNDS_DIR="${CMAKE_BINARY_DIR}/src/sounds")
# The system-library preparation test looks at GLib's type registry.
if(NOT APPLE)
  target_link_libraries(host_tests PRIVATE PkgConfig::GIO)
endif()
