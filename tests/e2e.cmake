# End to end: the real program, a local signalling server and a phone client in headless
# Chromium, all inside a loopback-only network namespace on a private Xvfb. Label "e2e".
if(NOT WIN32)
  pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)
  # A window with a known picture that logs the input reaching it.
  add_executable(e2e_x_probe ${CMAKE_CURRENT_SOURCE_DIR}/e2e/x_probe.cpp)
  target_link_libraries(e2e_x_probe PRIVATE PkgConfig::E2E_X11)
  target_include_directories(e2e_x_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

  if(TARGET vorlix-remote)
    add_test(NAME e2e_road
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run.sh $<TARGET_FILE:vorlix-remote>
                     $<TARGET_FILE:e2e_x_probe>)
    # The namespace keeps port 443 and the display private, but the run is heavy: give it the
    # machine's attention rather than racing the other desktop tests.
    set_tests_properties(e2e_road PROPERTIES LABELS e2e TIMEOUT 480 RUN_SERIAL TRUE)
    # The pages' engine processes killed under the running program.
    add_test(NAME e2e_engine
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run.sh $<TARGET_FILE:vorlix-remote>
                     $<TARGET_FILE:e2e_x_probe> ${CMAKE_CURRENT_SOURCE_DIR}/e2e/engine.test.mjs)
    set_tests_properties(e2e_engine PROPERTIES LABELS e2e TIMEOUT 300 RUN_SERIAL TRUE)
    # A phone that leaves mid-drag, and the X server ending under the program.
    add_test(NAME e2e_going_away
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/run.sh $<TARGET_FILE:vorlix-remote>
                     $<TARGET_FILE:e2e_x_probe> ${CMAKE_CURRENT_SOURCE_DIR}/e2e/going_away.test.mjs)
    set_tests_properties(e2e_going_away PROPERTIES LABELS e2e TIMEOUT 420 RUN_SERIAL TRUE)
  else()
    message(STATUS "e2e: no vorlix-remote target; the end-to-end road is not registered")
  endif()
endif()
