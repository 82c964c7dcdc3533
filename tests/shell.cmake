# The desktop shell: its Qt-free rules as GoogleTest cases, and the real program
# on a private X display with a tray host. Label "shell".
if(NOT WIN32 AND TARGET vorlix-remote)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  pkg_check_modules(SHELL_TEST_LIBS REQUIRED IMPORTED_TARGET libbrotlienc x11)

  add_executable(shell_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/shell/asset_table_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/shell/engine_flags_test.cpp)
  target_link_libraries(shell_tests PRIVATE vorlix_assets vorlix_engine_flags
                        OpenSSL::Crypto PkgConfig::SHELL_TEST_LIBS GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(shell_tests PRIVATE
    VORLIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VORLIX_TEST_MAKER_HOST="${VORLIX_MAKER_HOST}")
  gtest_discover_tests(shell_tests PROPERTIES LABELS shell DISCOVERY_TIMEOUT 60)

  add_executable(shell_close_request ${CMAKE_CURRENT_SOURCE_DIR}/shell/close_request.cpp)
  target_link_libraries(shell_close_request PRIVATE PkgConfig::SHELL_TEST_LIBS)
  add_executable(shell_framing_wm ${CMAKE_CURRENT_SOURCE_DIR}/shell/framing_wm.cpp)
  target_link_libraries(shell_framing_wm PRIVATE PkgConfig::SHELL_TEST_LIBS)

  add_test(NAME shell_program
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/shell/run.sh $<TARGET_FILE:vorlix-remote>
                   $<TARGET_FILE:shell_close_request> $<TARGET_FILE:shell_framing_wm>)
  set_tests_properties(shell_program PROPERTIES LABELS shell TIMEOUT 300
                       ENVIRONMENT "VORLIX_MAKER_HOST=${VORLIX_MAKER_HOST}")
endif()
