# The hand-written WebView2 declarations against the interface tables, in
# both builds (the check runs on the build machine).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME webview2_abi_declarations
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/webview2/webview2_abi_check.py
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(webview2_abi_declarations PROPERTIES LABELS "unit;windows")
endif()

# The factory with a stand-in WebView2Loader.dll beside the test program, in a
# folder of their own so that no other test program finds it.
if(WIN32)
  set(loader_dir ${CMAKE_CURRENT_BINARY_DIR}/webview2_loader)
  add_library(fake_webview2_loader SHARED ${CMAKE_CURRENT_SOURCE_DIR}/webview2/fake_loader.cpp)
  target_include_directories(fake_webview2_loader PRIVATE ${PROJECT_SOURCE_DIR}/src
                             ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(fake_webview2_loader PRIVATE ole32 user32)
  target_link_options(fake_webview2_loader PRIVATE -static -static-libgcc -static-libstdc++)
  set_target_properties(fake_webview2_loader PROPERTIES PREFIX "" OUTPUT_NAME WebView2Loader
                        RUNTIME_OUTPUT_DIRECTORY ${loader_dir})

  add_executable(webview2_loader_tests ${CMAKE_CURRENT_SOURCE_DIR}/webview2/webview2_loader_test.cpp)
  target_include_directories(webview2_loader_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(webview2_loader_tests PRIVATE vorlix_webview2 GTest::gtest GTest::gmock
                        GTest::gtest_main)
  set_target_properties(webview2_loader_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${loader_dir})
  add_dependencies(webview2_loader_tests fake_webview2_loader)
  gtest_discover_tests(webview2_loader_tests PROPERTIES LABELS windows TIMEOUT 60
                       DISCOVERY_TIMEOUT 120)
endif()
