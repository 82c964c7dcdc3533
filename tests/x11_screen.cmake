# The X11 screen grab against a real X server: its own binary, run on a
# private Xvfb of 1920 × 1080. Label "x11".
if(NOT WIN32)
  add_executable(screen_x11_test ${CMAKE_CURRENT_SOURCE_DIR}/x11/screen_x11_test.cpp)
  target_link_libraries(screen_x11_test PRIVATE vorlix_linux GTest::gtest GTest::gtest_main)
  add_test(NAME screen_x11
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb.sh --size 1920x1080x24
                   $<TARGET_FILE:screen_x11_test>)
  set_tests_properties(screen_x11 PROPERTIES LABELS x11 TIMEOUT 120)
endif()
