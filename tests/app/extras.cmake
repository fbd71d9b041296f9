# The termination-signal test runs the headless application as a child process.
add_dependencies(app_tests quivvel-headless)
target_compile_definitions(app_tests PRIVATE QUIVVEL_HEADLESS="$<TARGET_FILE:quivvel-headless>")
