# Configures and builds cmake/windows/ in BINARY (run by CTest: cmake -P).
#   SOURCE   the project's top folder
#   BINARY   the build folder
#   HEADERS  the library headers to hand to the cross compiler (a ;-list)
#   JOBS     parallel compile jobs
string(REPLACE ";" "\\;" headers "${HEADERS}") # kept one argument in the command list
foreach(step IN ITEMS configure build)
    if(step STREQUAL configure)
        set(command ${CMAKE_COMMAND} -S ${SOURCE}/cmake/windows -B ${BINARY}
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64.cmake
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DQUENLORY_SOURCE_DIR=${SOURCE} "-DQUENLORY_HEADERS=${headers}")
    else()
        set(command ${CMAKE_COMMAND} --build ${BINARY} -j ${JOBS})
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "The Windows build failed to ${step}.")
    endif()
endforeach()
