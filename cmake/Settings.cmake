# Build-time settings compiled into the generated header <quivvel/build_settings.h>.
# The `dev` preset points the endpoints at the local backend on loopback.
set(QUIVVEL_APP_ID "app.quivvel.guard" CACHE STRING "Application id (keys the derived device id)")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/quivvel/build_settings.h @ONLY)
