# Tests that need Linux itself: the Os backend against a temporary home, and
# the QR code read back by a real decoder (rsvg-convert, zbarimg).
if(NOT WIN32)
  file(GLOB linux_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cpp)
  add_executable(linux_tests ${linux_test_sources})
  target_link_libraries(linux_tests PRIVATE vorlix_linux vorlix_core vorlix_fakes GTest::gtest
                                            GTest::gtest_main)
  gtest_discover_tests(linux_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endif()
