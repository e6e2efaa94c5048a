# Cross-builds SQLite and TurboJPEG, then configures and builds cmake/windows/ in BINARY (run
# by CTest: cmake -P).
#   SOURCE     the project's top folder
#   BINARY     the build folder
#   HEADERS    header folders to hand to the cross compiler (a ;-list)
#   ICON_DIR   the rendered icon pictures
#   GTEST_DIR  GoogleTest's source tree
#   JOBS       parallel compile jobs
#   VERSION    the program's version (project() of the top CMakeLists.txt)
string(REPLACE ";" "\\;" headers "${HEADERS}") # kept one argument in the command list
execute_process(COMMAND ${SOURCE}/scripts/windows-dependencies.sh ${BINARY}/dependencies ${JOBS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "SQLite and TurboJPEG could not be cross-built for Windows.")
endif()
foreach(step IN ITEMS configure build)
    if(step STREQUAL configure)
        set(command ${CMAKE_COMMAND} -S ${SOURCE}/cmake/windows -B ${BINARY}/program
            -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64.cmake
            -DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DCMAKE_CROSSCOMPILING_EMULATOR=${SOURCE}/scripts/windows-run.sh
            -DQUENLORY_SOURCE_DIR=${SOURCE} -DQUENLORY_VERSION=${VERSION} "-DQUENLORY_HEADERS=${headers}"
            -DQUENLORY_LIBRARIES=${BINARY}/dependencies/prefix
            -DQUENLORY_ICON_DIR=${ICON_DIR} -DQUENLORY_GTEST_DIR=${GTEST_DIR})
    else()
        set(command ${CMAKE_COMMAND} --build ${BINARY}/program -j ${JOBS})
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "The Windows build failed to ${step}.")
    endif()
endforeach()
