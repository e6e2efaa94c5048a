# The program's icon: web/src/assets/icon.svg rendered at build time into one PNG per size.
# The PNGs are compiled into the platform layer's Linux part (window, tray and notification
# icon, so the program needs no SVG loader) and installed into the hicolor theme beside the SVG.
# Included from the top-level CMakeLists.txt after src/ and tests/.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(QUENLORY_ICON_SVG ${PROJECT_SOURCE_DIR}/web/src/assets/icon.svg)
set(QUENLORY_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_PNGS "")
foreach(size IN LISTS QUENLORY_ICON_SIZES)
    set(png ${ICON_DIR}/quenlory-${size}.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
        COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${png}.tmp ${QUENLORY_ICON_SVG}
        COMMAND ${CMAKE_COMMAND} -E rename ${png}.tmp ${png}
        DEPENDS ${QUENLORY_ICON_SVG}
        COMMENT "Rendering the program icon at ${size} px"
        VERBATIM)
    list(APPEND ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quenlory.png)
endforeach()

set(ICON_CPP ${CMAKE_BINARY_DIR}/program_icon_files.cpp)
add_custom_command(
    OUTPUT ${ICON_CPP}
    COMMAND ${CMAKE_COMMAND} -DDIST=${ICON_DIR} -DOUTPUT=${ICON_CPP} -DFUNCTION=program_icon_files
            -DHEADER=platform/icon.h -P ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
    DEPENDS ${ICON_PNGS} ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
    COMMENT "Embedding the program icon"
    VERBATIM)
add_library(quenlory_icon_files OBJECT ${ICON_CPP})
target_include_directories(quenlory_icon_files PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quenlory_platform_linux PRIVATE quenlory_icon_files)

install(FILES ${QUENLORY_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME quenlory.svg)

if(QUENLORY_TESTS)
    # The icon test compares the built pictures with the SVG as the desktop's loader draws it.
    pkg_check_modules(ICON_TEST_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
    target_link_libraries(platform_icon_test PRIVATE PkgConfig::ICON_TEST_PIXBUF)
    target_compile_definitions(platform_icon_test PRIVATE QUENLORY_ICON_SVG="${QUENLORY_ICON_SVG}")
endif()
