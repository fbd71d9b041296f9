# Installing Quivvel as a desktop application and packaging it as a .deb with CPack.
# Paths follow the Filesystem Hierarchy Standard under the install prefix (/usr for the
# package): the program in bin, its sounds in share/quivvel, icons in the hicolor theme,
# the desktop entry, AppStream metainfo and, under /etc, the XDG autostart entry.
include(GNUInstallDirs)

set(QUIVVEL_PACKAGE_MAINTAINER "The Quivvel developers <packages@quivvel.app>" CACHE STRING
    "Maintainer field of the package and its changelog")
set(QUIVVEL_HOMEPAGE_URL "https://quivvel.app" CACHE STRING "Project homepage")
set(QUIVVEL_SCREENSHOT_URL "https://quivvel.app/screenshots/panel-signed-out.png" CACHE STRING
    "Panel screenshot shown by software centres (docs/screenshots/panel-signed-out.png, published)")
set(QUIVVEL_PROJECT_LICENSE "LicenseRef-proprietary" CACHE STRING "SPDX licence expression of Quivvel")

set(quivvel_desktop_id app.quivvel.guard)
set(quivvel_packaging_src ${PROJECT_SOURCE_DIR}/packaging)
set(quivvel_packaging_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${quivvel_packaging_out})

# Dates honour SOURCE_DATE_EPOCH, so a rebuild of the same sources packs the same files.
string(TIMESTAMP QUIVVEL_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP QUIVVEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP QUIVVEL_CHANGELOG_MONTH "%B %Y" UTC)
configure_file(${quivvel_packaging_src}/${quivvel_desktop_id}.metainfo.xml.in
               ${quivvel_packaging_out}/${quivvel_desktop_id}.metainfo.xml @ONLY)
configure_file(${quivvel_packaging_src}/copyright.in ${quivvel_packaging_out}/copyright @ONLY)
configure_file(${quivvel_packaging_src}/changelog ${quivvel_packaging_out}/changelog.Debian @ONLY)
configure_file(${quivvel_packaging_src}/quivvel.1.in ${quivvel_packaging_out}/quivvel.1 @ONLY)
file(WRITE ${quivvel_packaging_out}/conffiles "/etc/xdg/autostart/${quivvel_desktop_id}.desktop\n")

# The application icons, drawn from the embedded logo by tools/write_app_icons.cpp.
set(quivvel_icon_sizes 16 22 24 32 48 64 128 256 512)
set(quivvel_icon_root ${quivvel_packaging_out}/icons/hicolor)
set(quivvel_icon_files)
foreach(size IN LISTS quivvel_icon_sizes)
  list(APPEND quivvel_icon_files ${quivvel_icon_root}/${size}x${size}/apps/${quivvel_desktop_id}.png)
endforeach()
add_custom_command(OUTPUT ${quivvel_icon_files}
                   COMMAND quivvel-app-icons ${quivvel_icon_root} ${quivvel_desktop_id}
                   DEPENDS quivvel-app-icons
                   COMMENT "Drawing the application icons")

# Debian wants the changelog and manual page compressed at the highest level, without
# a time stamp in the gzip header.
find_program(QUIVVEL_GZIP gzip REQUIRED)
set(quivvel_gzipped)
foreach(name changelog.Debian quivvel.1)
  add_custom_command(OUTPUT ${quivvel_packaging_out}/${name}.gz
                     COMMAND ${QUIVVEL_GZIP} -9nkf ${quivvel_packaging_out}/${name}
                     DEPENDS ${quivvel_packaging_out}/${name}
                     COMMENT "Compressing ${name}")
  list(APPEND quivvel_gzipped ${quivvel_packaging_out}/${name}.gz)
endforeach()
add_custom_target(quivvel_desktop_files ALL DEPENDS ${quivvel_icon_files} ${quivvel_gzipped})

install(TARGETS quivvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/src/sounds/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quivvel/sounds
        FILES_MATCHING PATTERN "*.wav")
install(DIRECTORY ${quivvel_icon_root}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${quivvel_packaging_src}/${quivvel_desktop_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${quivvel_packaging_out}/${quivvel_desktop_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${quivvel_packaging_src}/${quivvel_desktop_id}-autostart.desktop
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart RENAME ${quivvel_desktop_id}.desktop)
install(FILES ${quivvel_packaging_out}/copyright ${quivvel_packaging_out}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quivvel)
install(FILES ${quivvel_packaging_out}/quivvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(QUIVVEL_BUILD_TESTS)
  find_program(QUIVVEL_DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(QUIVVEL_APPSTREAMCLI appstreamcli)
  if(NOT QUIVVEL_DESKTOP_FILE_VALIDATE OR NOT QUIVVEL_APPSTREAMCLI)
    message(FATAL_ERROR "desktop-file-validate or appstreamcli not found: run scripts/install-deps.sh")
  endif()
  add_test(NAME desktop_entries_validate
           COMMAND ${QUIVVEL_DESKTOP_FILE_VALIDATE} ${quivvel_packaging_src}/${quivvel_desktop_id}.desktop
                   ${quivvel_packaging_src}/${quivvel_desktop_id}-autostart.desktop)
  add_test(NAME metainfo_validate
           COMMAND ${QUIVVEL_APPSTREAMCLI} validate --no-net --explain
                   ${quivvel_packaging_out}/${quivvel_desktop_id}.metainfo.xml)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quivvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUIVVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "The Quivvel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "laptop guard that sounds an alarm when moved")
# One string (a semicolon here would split it into a CMake list).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quivvel sits in the system tray and guards a laptop while its owner is away.\n"
       "Once armed from its panel, from a companion phone or when the screen locks, it\n"
       "watches the built-in accelerometer, and a jolt beyond the chosen sensitivity\n"
       "alerts the phone and loops an alarm until protection is disarmed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUIVVEL_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What it runs or loads at run time, which the shared libraries do not show: the sleep
# inhibitor and lock state (systemd-inhibit, busctl), the browser for sign-in (xdg-open),
# the alarm's decoders and output (GStreamer base and good), the system alarm sounds,
# and the panel's font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "systemd, xdg-utils, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, sound-theme-freedesktop, fonts-inter")
# The refresh token is kept by a Secret Service provider.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${quivvel_packaging_out}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
