# The Wayland test client: a full-screen window of known pixels that reports the input it receives. Made
# by the tests that run under GNOME's compositor and by its capture benchmark, whichever comes first.
if(TARGET wayland_test_client)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_TEST_CLIENT REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(xdg_shell_xml ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/wayland)
add_custom_command(OUTPUT ${generated}/xdg-shell-client-protocol.h ${generated}/xdg-shell-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
  COMMAND ${WAYLAND_SCANNER} client-header ${xdg_shell_xml} ${generated}/xdg-shell-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} private-code ${xdg_shell_xml} ${generated}/xdg-shell-protocol.c
  DEPENDS ${xdg_shell_xml})
add_executable(wayland_test_client ${CMAKE_SOURCE_DIR}/tests/support/wayland/WaylandTestClient.cpp
  ${generated}/xdg-shell-protocol.c ${generated}/xdg-shell-client-protocol.h)
target_include_directories(wayland_test_client PRIVATE ${generated} ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(wayland_test_client PRIVATE PkgConfig::WAYLAND_TEST_CLIENT)
