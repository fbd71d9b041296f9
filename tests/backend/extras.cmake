# The local backend test starts localbackend/server.js from the source tree.
target_compile_definitions(backend_tests PRIVATE QUIVVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The macOS secret store is plain C++ around the `security` tool: built into the tests
# on every OS, where a stand-in plays the tool.
if(NOT APPLE)
  target_sources(backend_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/backend/secret_store_macos.cpp)
endif()
