# Wayland capture: the client code of the protocols the capture speaks, generated at build
# time by wayland-scanner, as the object library quenlory_wayland_protocols (its headers on
# the include path of whoever links it), with libwayland-client and libpipewire.
#   include(wayland_protocols)  then link quenlory_wayland_protocols.
# C for the generated protocol code: the project enables it (project(... LANGUAGES C CXX)).
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET GLOBAL libpipewire-0.3)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(QUENLORY_PROTOCOL_DIR ${CMAKE_BINARY_DIR}/wayland-protocols)
set(QUENLORY_PROTOCOL_SOURCES)
set(QUENLORY_PROTOCOL_HEADERS)
foreach(xml IN ITEMS
        ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml
        ${PROJECT_SOURCE_DIR}/src/platform/linux/protocols/wlr-screencopy-unstable-v1.xml)
    get_filename_component(base ${xml} NAME_WE)
    set(header ${QUENLORY_PROTOCOL_DIR}/${base}-client-protocol.h)
    set(code ${QUENLORY_PROTOCOL_DIR}/${base}-protocol.c)
    add_custom_command(OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUENLORY_PROTOCOL_DIR}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
        DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QUENLORY_PROTOCOL_DIR}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    list(APPEND QUENLORY_PROTOCOL_SOURCES ${code})
    list(APPEND QUENLORY_PROTOCOL_HEADERS ${header})
endforeach()

add_library(quenlory_wayland_protocols OBJECT ${QUENLORY_PROTOCOL_SOURCES} ${QUENLORY_PROTOCOL_HEADERS})
target_include_directories(quenlory_wayland_protocols PUBLIC ${QUENLORY_PROTOCOL_DIR})
target_link_libraries(quenlory_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)
set_target_properties(quenlory_wayland_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON)
