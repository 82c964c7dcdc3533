# The two pages in headless Chromium (Playwright), each file its own test with its cases run
# side by side. Everything runs in a loopback-only network namespace. Label "web".
# Needs node_modules (npm ci) and Debian's chromium.
if(NOT WIN32)
  find_program(VORLIX_NODE node)
  if(NOT VORLIX_NODE)
    message(WARNING "web: node not found; the page tests are not registered")
  else()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/node_modules/playwright-core)
      message(WARNING "web: node_modules missing; run npm ci before the page tests")
    endif()
    foreach(page settings host)
      add_test(NAME web_${page}
               COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/web/run-isolated.sh ${VORLIX_NODE} --test
                       --test-timeout=60000 ${CMAKE_CURRENT_SOURCE_DIR}/web/${page}.test.mjs
               WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
      set_tests_properties(web_${page} PROPERTIES
        LABELS web TIMEOUT 300
        ENVIRONMENT "VORLIX_SCREENSHOT_DIR=${CMAKE_CURRENT_BINARY_DIR}/web")
    endforeach()
  endif()
endif()
