# Warnings apply to our own targets only (third-party headers come in as SYSTEM).
add_library(quivvel_warnings INTERFACE)
target_compile_options(quivvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  # designated initialisers that leave members at their defaults are intended
  -Wno-missing-field-initializers)
option(QUIVVEL_WERROR "Treat warnings as errors" ON)
if(QUIVVEL_WERROR)
  target_compile_options(quivvel_warnings INTERFACE -Werror)
endif()
