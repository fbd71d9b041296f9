# The backend's tests (loginUser and alert push logic, local backend, companion app in
# headless chromium) run under Node's own test runner, one ctest entry per file, after
# the local backend's npm packages are installed from its lockfile.
option(QUIVVEL_BUILD_NODE_TESTS "Run the Node tests of firebase/ and localbackend/ with ctest" ON)
if(NOT QUIVVEL_BUILD_NODE_TESTS)
  return()
endif()

find_program(QUIVVEL_NODE NAMES node nodejs)
if(NOT QUIVVEL_NODE)
  message(FATAL_ERROR "Node.js not found: install the Debian package nodejs (scripts/install-deps.sh)")
endif()

add_test(NAME localbackend.npm_ci COMMAND ${CMAKE_SOURCE_DIR}/scripts/npm-deps.sh)
set_tests_properties(localbackend.npm_ci PROPERTIES FIXTURES_SETUP quivvel_npm TIMEOUT 600 LABELS node)

file(GLOB quivvel_node_tests CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/firebase/functions/*.test.js
     ${CMAKE_SOURCE_DIR}/localbackend/test/*.test.js)
foreach(test_file ${quivvel_node_tests})
  # localbackend/test/auth.test.js -> localbackend.auth
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${test_file})
  string(REGEX REPLACE "/.*" "" top ${relative})
  get_filename_component(stem ${test_file} NAME_WE)
  get_filename_component(test_dir ${test_file} DIRECTORY)
  add_test(NAME ${top}.${stem} COMMAND ${QUIVVEL_NODE} --test ${test_file} WORKING_DIRECTORY ${test_dir})
  set_tests_properties(${top}.${stem} PROPERTIES TIMEOUT 180 LABELS node FIXTURES_REQUIRED quivvel_npm)
endforeach()
