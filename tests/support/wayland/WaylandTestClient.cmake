# The Wayland test client: a full-screen window of known pixels that reports the input it receives. Made
# by the tests that run under GNOME's compositor and by its capture benchmark, whichever comes first.
if(TARGET wayland_test_client)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_TEST_CLIENT REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
include(${CMAKE_SOURCE_DIR}/cmake/WaylandProtocol.cmake)
add_executable(wayland_test_client ${CMAKE_SOURCE_DIR}/tests/support/wayland/WaylandTestClient.cpp)
velkora_wayland_protocol(wayland_test_client stable/xdg-shell/xdg-shell)
velkora_wayland_protocol(wayland_test_client staging/xdg-activation/xdg-activation-v1)
target_include_directories(wayland_test_client PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(wayland_test_client PRIVATE PkgConfig::WAYLAND_TEST_CLIENT)
