# Every third-party library the project uses, found once. scripts/install-deps.sh
# installs them; a missing one stops configuration with the package to install.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

macro(quivvel_require_pkg name module package)
  pkg_check_modules(${name} IMPORTED_TARGET GLOBAL ${module})
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${module} not found: run scripts/install-deps.sh (Debian package ${package})")
  endif()
endmacro()

quivvel_require_pkg(CURL libcurl libcurl4-openssl-dev)
quivvel_require_pkg(SPNG spng libspng-dev)
quivvel_require_pkg(GST gstreamer-1.0 libgstreamer1.0-dev)
quivvel_require_pkg(SECRET libsecret-1 libsecret-1-dev)
quivvel_require_pkg(EXPAT expat libexpat1-dev)
quivvel_require_pkg(HTTPLIB cpp-httplib libcpp-httplib-dev)
if(NOT APPLE)
  # GDBus: logind's lock state over the system bus.
  quivvel_require_pkg(GIO gio-2.0 libglib2.0-dev)
endif()
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

if(QUIVVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUIVVEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
if(QUIVVEL_BUILD_QT)
  find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Test)
endif()
