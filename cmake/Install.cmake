# Where `cmake --install` puts the program, and the Debian package CPack makes of the same tree. Every
# destination is relative to the prefix, so `cmake --install build --prefix <dir>` lays the tree anywhere;
# the package uses /usr. The polkit actions and the sleep helpers they allow are component "system": the
# package carries them, and a program run from the source tree installs only them (scripts/run.sh).
include(GNUInstallDirs)

set(VELKORA_APP_ID "org.velkora.Velkora")
set(VELKORA_RELEASE_DATE "2026-12-18" CACHE STRING "Date of this version's release (YYYY-MM-DD)")

install(TARGETS velkora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The bundle information the program reads at start, found from the program's own folder.
install(FILES ${CMAKE_BINARY_DIR}/bin/velkora-bundle.json DESTINATION ${CMAKE_INSTALL_DATADIR}/velkora COMPONENT program)
install(FILES data/applications/${VELKORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
configure_file(data/metainfo/${VELKORA_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/data/${VELKORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${VELKORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

# The icon: the drawing itself, and the usual sizes rendered from it for desktops that want pictures.
install(FILES data/icons/velkora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${VELKORA_APP_ID}.svg COMPONENT program)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_pictures)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(picture ${CMAKE_BINARY_DIR}/data/icons/${size}/${VELKORA_APP_ID}.png)
  add_custom_command(OUTPUT ${picture}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data/icons/${size}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${picture} ${CMAKE_SOURCE_DIR}/data/icons/velkora.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/data/icons/velkora.svg VERBATIM)
  list(APPEND icon_pictures ${picture})
  install(FILES ${picture} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT program)
endforeach()

# Debian's documentation of a package (its copyright and its changes) and the manual page, compressed
# reproducibly.
configure_file(data/package/velkora.1.in ${CMAKE_BINARY_DIR}/data/velkora.1 @ONLY)
set(compressed)
foreach(document ${CMAKE_SOURCE_DIR}/data/package/changelog ${CMAKE_BINARY_DIR}/data/velkora.1)
  get_filename_component(name ${document} NAME)
  set(packed ${CMAKE_BINARY_DIR}/data/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data
    COMMAND sh -c "gzip -9n < '${document}' > '${packed}'"
    DEPENDS ${document} VERBATIM)
  list(APPEND compressed ${packed})
endforeach()
add_custom_target(velkora_install_data ALL DEPENDS ${icon_pictures} ${compressed})
install(FILES data/package/copyright ${CMAKE_BINARY_DIR}/data/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velkora
        COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/data/velkora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

file(GLOB polkit_actions ${CMAKE_SOURCE_DIR}/data/polkit/*.policy)
install(FILES ${polkit_actions} DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions COMPONENT system)
file(GLOB sleep_helpers ${CMAKE_SOURCE_DIR}/data/helpers/*)
install(PROGRAMS ${sleep_helpers} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velkora COMPONENT system)

# The Debian package: `cmake --build <build> --target package` (or scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velkora")
set(CPACK_PACKAGE_CONTACT "Velkora <support@velkora.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "use another device as a display for this computer")
set(CPACK_PACKAGE_DESCRIPTION
    "Velkora turns a tablet, a phone or another computer into a display for this\ncomputer: an extra display, a mirror, or a workspace of chosen windows. It\ncaptures and streams the picture and sound, and takes back the device's\npointer, keys and gestures. It can also be the display for another computer.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELKORA_PRODUCT_WEB_PAGE}")
# Libraries it links come from dpkg-shlibdeps; what it opens at run time is named here: Qt's X11
# platform plugin, the codec library (opened for the encoder's warm-up), and pkexec for the sleep helpers.
# It also calls Qt's platform native interface, whose layout only holds for the Qt it was built with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_package(Qt6 REQUIRED COMPONENTS Core)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, pkexec, qt6-base-abi (= ${Qt6Core_VERSION})")
# What every desktop needs to run it, and nothing of one desktop's own stack: the discovery daemon, Qt's
# Wayland platform, the desktop portal with a backend (screen capture, file dialogs), the USB multiplexer
# for devices on a cable, a Qt platform theme for the desktop's dialogs and look, and bubblewrap, the
# sandbox the desktop's thumbnailers run in (without it they never run). The backend's first
# choice is the GTK one, which runs on any desktop; a desktop that ships its own (GNOME's, KDE's, wlroots')
# already provides the virtual name and keeps it. The sound server is only suggested: every desktop has
# one, and recommending one would let apt replace the owner's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "avahi-daemon, qt6-wayland, xdg-desktop-portal, xdg-desktop-portal-gtk | xdg-desktop-portal-backend, usbmuxd, qt6-xdgdesktopportal-platformtheme | qt6-gtk-platformtheme, bubblewrap")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire-pulse | pulseaudio")
# The removal turns back on sleep that the sleep helper left off for after the program ended.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/data/package/prerm;${CMAKE_SOURCE_DIR}/data/package/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
