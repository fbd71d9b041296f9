# The logo is drawn during the build by tools/make_logo.cpp and linked into quivvel_tray.
set(quivvel_logo_png ${CMAKE_BINARY_DIR}/generated/quivvel/logo.png)
set(quivvel_logo_source ${CMAKE_BINARY_DIR}/generated/quivvel/embedded_logo.cpp)
add_custom_command(OUTPUT ${quivvel_logo_png}
                   COMMAND quivvel-make-logo ${quivvel_logo_png}
                   DEPENDS quivvel-make-logo
                   COMMENT "Drawing the logo")
if(APPLE)
  set(quivvel_logo_template embedded_logo_macos.cpp.in)
else()
  set(quivvel_logo_template embedded_logo_linux.cpp.in)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/${quivvel_logo_template} ${quivvel_logo_source} @ONLY)
set_source_files_properties(${quivvel_logo_source} PROPERTIES OBJECT_DEPENDS ${quivvel_logo_png})
target_sources(quivvel_tray PRIVATE ${quivvel_logo_source} ${quivvel_logo_png})
