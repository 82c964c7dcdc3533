# Runs at the end of the cross build's project() call (the toolchain file hooks
# it in), before the project looks for its packages: find_package needs the
# libraries to exist at configure time, so the superbuild runs here rather
# than as build-time targets. Its result is cached in the build tree.
set(thirdparty_dir ${CMAKE_BINARY_DIR}/thirdparty)
set(VORLIX_THIRDPARTY_PREFIX ${thirdparty_dir}/install)
set(superbuild_log ${thirdparty_dir}/superbuild.log)
file(MAKE_DIRECTORY ${thirdparty_dir})

if(NOT EXISTS ${thirdparty_dir}/build/build.ninja)
  message(STATUS "Cross-building third-party libraries (log: ${superbuild_log})")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${thirdparty_dir}/build -G Ninja
            -DVORLIX_TOOLCHAIN=${CMAKE_CURRENT_LIST_DIR}/../mingw-w64-x86_64.cmake
            -DVORLIX_THIRDPARTY_PREFIX=${VORLIX_THIRDPARTY_PREFIX}
    OUTPUT_FILE ${superbuild_log} ERROR_FILE ${superbuild_log}
    RESULT_VARIABLE superbuild_result)
  if(superbuild_result)
    file(READ ${superbuild_log} superbuild_output)
    message(FATAL_ERROR "Configuring the third-party superbuild failed:\n${superbuild_output}")
  endif()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${thirdparty_dir}/build
  OUTPUT_FILE ${superbuild_log} ERROR_FILE ${superbuild_log}
  RESULT_VARIABLE superbuild_result)
if(superbuild_result)
  file(READ ${superbuild_log} superbuild_output)
  message(FATAL_ERROR "The third-party superbuild failed:\n${superbuild_output}")
endif()

# nlohmann-json is header-only: Debian's headers and package files serve, but
# /usr/include itself must never reach the cross compiler's search path.
file(COPY /usr/include/nlohmann DESTINATION ${VORLIX_THIRDPARTY_PREFIX}/include)
file(COPY /usr/share/cmake/nlohmann_json DESTINATION ${VORLIX_THIRDPARTY_PREFIX}/share/cmake)

list(APPEND CMAKE_FIND_ROOT_PATH ${VORLIX_THIRDPARTY_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${VORLIX_THIRDPARTY_PREFIX})

set(thirdparty_lib ${VORLIX_THIRDPARTY_PREFIX}/lib)
add_library(vorlix_thirdparty INTERFACE)
target_include_directories(vorlix_thirdparty SYSTEM INTERFACE
  ${VORLIX_THIRDPARTY_PREFIX}/include ${VORLIX_THIRDPARTY_PREFIX}/include/qrcodegen)
target_link_libraries(vorlix_thirdparty INTERFACE
  ${thirdparty_lib}/libjpeg.a
  ${thirdparty_lib}/libqrcodegencpp.a
  ${thirdparty_lib}/libbrotlienc-static.a
  ${thirdparty_lib}/libbrotlidec-static.a
  ${thirdparty_lib}/libbrotlicommon-static.a)
