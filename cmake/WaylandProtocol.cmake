# velkora_wayland_protocol(<target> <protocol>)
# Gives <target> the client side of one of wayland-protocols' protocols, named by its path there without
# ".xml" ("stable/xdg-shell/xdg-shell"): wayland-scanner writes its header and its code into the build
# folder, the code is built as a static library of its own (C, outside the C++ targets' precompiled
# headers) that <target> links, and <target> includes the header as "<name>-client-protocol.h".
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
function(velkora_wayland_protocol target protocol)
  pkg_get_variable(protocols wayland-protocols pkgdatadir)
  find_program(VELKORA_WAYLAND_SCANNER wayland-scanner REQUIRED)
  get_filename_component(name ${protocol} NAME)
  set(xml ${protocols}/${protocol}.xml)
  if(NOT EXISTS ${xml})
    message(FATAL_ERROR "wayland-protocols has no ${protocol}.xml")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}-wayland)
  add_custom_command(OUTPUT ${generated}/${name}-client-protocol.h ${generated}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND ${VELKORA_WAYLAND_SCANNER} client-header ${xml} ${generated}/${name}-client-protocol.h
    COMMAND ${VELKORA_WAYLAND_SCANNER} private-code ${xml} ${generated}/${name}-protocol.c
    DEPENDS ${xml})
  set(code ${target}_${name}_protocol)
  string(REPLACE "-" "_" code ${code})
  add_library(${code} STATIC ${generated}/${name}-protocol.c ${generated}/${name}-client-protocol.h)
  pkg_check_modules(VELKORA_WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
  target_link_libraries(${code} PRIVATE PkgConfig::VELKORA_WAYLAND_CLIENT)
  set_target_properties(${code} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_sources(${target} PRIVATE ${generated}/${name}-client-protocol.h)
  target_link_libraries(${target} PRIVATE ${code})
  target_include_directories(${target} PRIVATE ${generated})
endfunction()
