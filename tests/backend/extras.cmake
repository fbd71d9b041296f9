# The local backend test starts localbackend/server.js from the source tree.
target_compile_definitions(backend_tests PRIVATE QUIVVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
