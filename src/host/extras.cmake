if(NOT APPLE)
  target_link_libraries(quivvel_host PRIVATE PkgConfig::GIO)
endif()

# The alarm sounds are generated at build time and placed in a `sounds` folder beside
# each executable that plays them: the headless one here and the Qt one in frontend/qt.
find_program(QUIVVEL_SOX sox)
if(NOT QUIVVEL_SOX)
  message(FATAL_ERROR "sox not found: run scripts/install-deps.sh (Debian package sox)")
endif()
set(quivvel_sound_files
  mixkit-critical-alarm-1004.wav
  mixkit-digital-clock-digital-alarm-buzzer-992.wav
  mixkit-sound-alert-in-hall-1006.wav)
set(quivvel_sound_dirs ${CMAKE_BINARY_DIR}/src/sounds ${CMAKE_BINARY_DIR}/src/frontend/qt/sounds)
set(quivvel_sound_outputs)
foreach(dir IN LISTS quivvel_sound_dirs)
  foreach(file IN LISTS quivvel_sound_files)
    list(APPEND quivvel_sound_outputs ${dir}/${file})
  endforeach()
endforeach()
list(GET quivvel_sound_dirs 0 quivvel_first_sound_dir)
set(quivvel_copy_sounds)
foreach(dir IN LISTS quivvel_sound_dirs)
  if(NOT dir STREQUAL quivvel_first_sound_dir)
    list(APPEND quivvel_copy_sounds COMMAND ${CMAKE_COMMAND} -E copy_directory ${quivvel_first_sound_dir} ${dir})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${quivvel_sound_outputs}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/generate-sounds.sh ${quivvel_first_sound_dir}
  ${quivvel_copy_sounds}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/generate-sounds.sh
  COMMENT "Generating the alarm sounds"
  VERBATIM)
add_custom_target(quivvel_sounds ALL DEPENDS ${quivvel_sound_outputs})
