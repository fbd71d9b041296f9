# The termination-signal test runs the headless application as a child process.
add_dependencies(startup_tests quivvel-headless)
target_compile_definitions(startup_tests PRIVATE QUIVVEL_HEADLESS="$<TARGET_FILE:quivvel-headless>")
