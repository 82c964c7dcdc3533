# Tests that need Linux itself: the Os backend against a temporary home, and
# the QR code read back by a real decoder (rsvg-convert, zbarimg).
if(NOT WIN32)
  file(GLOB linux_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp)
  add_executable(linux_tests ${linux_test_sources})
  target_link_libraries(linux_tests PRIVATE vorlix_linux vorlix_core vorlix_fakes GTest::gtest
                                            GTest::gtest_main)
  gtest_discover_tests(linux_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endif()

# The display part of keep-awake against a private X server.
if(NOT WIN32)
  pkg_check_modules(XSS REQUIRED IMPORTED_TARGET xscrnsaver)
  file(GLOB linux_x11_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/linux_x11/*.cpp)
  add_executable(linux_x11_tests ${linux_x11_test_sources})
  target_link_libraries(linux_x11_tests PRIVATE vorlix_linux PkgConfig::XSS GTest::gtest
                                                GTest::gtest_main)
  add_test(NAME linux_x11_tests
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb.sh $<TARGET_FILE:linux_x11_tests>)
  set_tests_properties(linux_x11_tests PROPERTIES LABELS x11 TIMEOUT 60)
endif()
