# The X11 input sink against a real X server, each binary on a private Xvfb.
# Label "x11".
if(NOT WIN32)
  add_executable(input_x11_test ${CMAKE_CURRENT_SOURCE_DIR}/x11/input_x11_test.cpp)
  target_link_libraries(input_x11_test PRIVATE vorlix_linux vorlix_fakes GTest::gtest
                                               GTest::gtest_main)
  add_test(NAME input_x11
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb.sh
                   $<TARGET_FILE:input_x11_test>)
  set_tests_properties(input_x11 PROPERTIES LABELS x11 TIMEOUT 120)
  if(VORLIX_FUZZ)
    # In the sanitizer build, the same test under the sanitizers.
    set_tests_properties(input_x11 PROPERTIES LABELS "x11;sanitized"
                                              ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
  endif()

  # Typing into a Tk text field (Debian's tk), a reader with its own copy of
  # the keyboard mapping and its own event loop.
  add_executable(tk_typing_test ${CMAKE_CURRENT_SOURCE_DIR}/x11/tk_typing_test.cpp)
  target_link_libraries(tk_typing_test PRIVATE vorlix_linux vorlix_fakes GTest::gtest
                                               GTest::gtest_main)
  target_compile_definitions(
    tk_typing_test PRIVATE TK_TEXT_FIELD_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/x11/tk_text_field.tcl")
  add_test(NAME tk_typing
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb.sh
                   $<TARGET_FILE:tk_typing_test>)
  set_tests_properties(tk_typing PROPERTIES LABELS x11 TIMEOUT 180)
endif()
