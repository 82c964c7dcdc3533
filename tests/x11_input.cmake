# The X11 input sink against a real X server: its own binary, run on a
# private Xvfb. Label "x11".
if(NOT WIN32)
  add_executable(input_x11_test ${CMAKE_CURRENT_SOURCE_DIR}/x11/input_x11_test.cpp)
  target_link_libraries(input_x11_test PRIVATE vorlix_linux vorlix_fakes GTest::gtest
                                               GTest::gtest_main)
  add_test(NAME input_x11
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb.sh
                   $<TARGET_FILE:input_x11_test>)
  # Alone: a character on a spare key must be read by the test's window before
  # that key is given another one, which a starved reader thread may miss.
  set_tests_properties(input_x11 PROPERTIES LABELS x11 TIMEOUT 120 RUN_SERIAL TRUE)
endif()
