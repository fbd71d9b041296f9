# The thread-safety analysis refuses what it must: each case of lock_refusals.cpp is
# compiled with Clang's analysis as errors and must fail with its own diagnostic; the file
# without a case must compile. Skipped where Clang is missing.
find_program(QUIVVEL_CLANGXX NAMES clang++)
if(QUIVVEL_CLANGXX)
  set(_qv_refusal_cmd ${QUIVVEL_CLANGXX} -std=c++20 -fsyntax-only -Wthread-safety -Werror
      -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_BINARY_DIR}/generated
      ${CMAKE_CURRENT_SOURCE_DIR}/app/lock_refusals.cpp)
  add_test(NAME LockRefusals.CleanCodeCompiles COMMAND ${_qv_refusal_cmd})
  foreach(_qv_case IN ITEMS
      "childUnderLock|cannot call function 'start' while state lock 'stateLockHeld' is held"
      "backendUnderLock|cannot call function 'setArmed' while state lock 'stateLockHeld' is held"
      "httpUnderLock|cannot call function 'send' while state lock 'stateLockHeld' is held"
      "sleepUnderLock|cannot call function 'sleepFor' while state lock 'stateLockHeld' is held"
      "keepAwakeUnderLock|cannot call function 'startKeepAwake' while mutex 'state.mu' is held"
      "requiresWithoutMark|calling function 'guardHeld' requires holding mutex 'stateLockHeld'"
      "childInRequiringFunction|cannot call function 'start' while state lock 'stateLockHeld' is held"
      "fieldWithoutLock|calling function 'guardHeld' requires holding mutex 'state.mu'"
      "privateField|'armed' is a private member of 'qv::appState'")
    string(REPLACE "|" ";" _qv_parts "${_qv_case}")
    list(GET _qv_parts 0 _qv_name)
    list(GET _qv_parts 1 _qv_expect)
    add_test(NAME LockRefusals.${_qv_name} COMMAND ${_qv_refusal_cmd} -DREFUSAL_${_qv_name})
    set_tests_properties(LockRefusals.${_qv_name} PROPERTIES PASS_REGULAR_EXPRESSION "${_qv_expect}")
  endforeach()
endif()

# The setting tables are held against the database rules the backend enforces.
target_compile_definitions(app_tests PRIVATE QUIVVEL_RULES_FILE="${CMAKE_SOURCE_DIR}/firebase/database.rules.json")
