# Windows backend tests, cross-built and run under wine (see
# scripts/test-windows.sh, which provides the display and the wine server).
if(WIN32)
  file(GLOB windows_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
  add_executable(windows_tests ${windows_test_sources})
  target_link_libraries(windows_tests PRIVATE vorlix_windows vorlix_win32shell vorlix_windows_resources
                        vorlix_webview2 GTest::gtest GTest::gmock GTest::gtest_main version)
  # They share wine's one desktop: its pointer, keyboard and topmost windows.
  gtest_discover_tests(windows_tests PROPERTIES LABELS windows RESOURCE_LOCK wine_desktop
                       TIMEOUT 120 DISCOVERY_TIMEOUT 120)

  # The core's unit tests run under wine too, labelled "windows" beside "unit".
  # gtest_discover_tests cannot pass a list-valued property, so the labels are
  # set at test time on the list that discovery leaves in unit_tests_TESTS.
  set(unit_labels_file ${CMAKE_CURRENT_BINARY_DIR}/unit_tests_windows_labels.cmake)
  file(WRITE ${unit_labels_file}
       "if(unit_tests_TESTS)\n"
       "  set_tests_properties(\${unit_tests_TESTS} PROPERTIES LABELS \"unit;windows\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${unit_labels_file})
endif()

# The whole program with the test web view, started as a user would, observed
# from outside: its X windows, the tray, its files and the view's journal.
# tray_driver plays the notification area's part in delivering the tray's
# clicks.
if(WIN32 AND TARGET VorlixRemoteFakeView)
  add_executable(tray_driver windows/helpers/tray_driver.cpp)
  target_link_options(tray_driver PRIVATE -municode)
  add_test(NAME windows_program
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/run-program.sh
                   $<TARGET_FILE:VorlixRemoteFakeView> ${CMAKE_BINARY_DIR}/program-prefix
                   $<TARGET_FILE:tray_driver>)
  set_tests_properties(windows_program PROPERTIES LABELS windows TIMEOUT 600)
endif()
