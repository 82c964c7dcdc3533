# The hand-written WebView2 declarations against the interface tables that
# sit beside the checkout (shared/win32), in both builds (the check runs on the
# build machine).
find_package(Python3 COMPONENTS Interpreter)
get_filename_component(webview2_facts ${PROJECT_SOURCE_DIR}/../shared/win32 ABSOLUTE)
if(Python3_FOUND AND EXISTS ${webview2_facts}/webview2_abi_check.py)
  add_test(NAME webview2_abi_declarations
           COMMAND ${Python3_EXECUTABLE} ${webview2_facts}/webview2_abi_check.py
                   ${PROJECT_SOURCE_DIR})
  if(WIN32)
    set_tests_properties(webview2_abi_declarations PROPERTIES LABELS windows)
  else()
    set_tests_properties(webview2_abi_declarations PROPERTIES LABELS unit)
  endif()
else()
  message(WARNING "No WebView2 interface tables at ${webview2_facts}: the declaration check is left out.")
endif()

# The factory with a stand-in runtime: as WebView2Loader.dll beside one test
# program, and as the installed runtime's client library (in both places where
# it may stand) that a second program, without a loader, finds through the
# registration its tests write. Each program has a folder of its own, so that
# no other test program finds the stand-in. The registration and the loader
# change what every factory test sees: they share the lock of the Windows
# tests.
if(WIN32)
  set(loader_dir ${CMAKE_CURRENT_BINARY_DIR}/webview2_loader)
  set(runtime_dir ${CMAKE_CURRENT_BINARY_DIR}/webview2_installed)
  function(webview2_stand_in target output_name dir)
    add_library(${target} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/webview2/fake_runtime.cpp
                ${PROJECT_SOURCE_DIR}/src/shell/win32/webview2/com.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src
                               ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ole32 user32)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${output_name}
                          RUNTIME_OUTPUT_DIRECTORY ${dir} ARCHIVE_OUTPUT_DIRECTORY ${dir})
  endfunction()
  webview2_stand_in(fake_webview2_loader WebView2Loader ${loader_dir})
  webview2_stand_in(fake_webview2_client EmbeddedBrowserWebView ${runtime_dir}/runtime/direct/x64)
  webview2_stand_in(fake_webview2_client_nested EmbeddedBrowserWebView
                    ${runtime_dir}/runtime/nested/EBWebView/x64)
  file(MAKE_DIRECTORY ${runtime_dir}/runtime/empty/x64)

  function(webview2_stand_in_tests name dir stand_in)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/webview2/${name}.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE vorlix_webview2 GTest::gtest GTest::gmock
                          GTest::gtest_main)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
    add_dependencies(${name} ${stand_in})
    # A table's cases are named by the test; the values' bytes are no name.
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS windows
                         RESOURCE_LOCK wine_desktop TIMEOUT 60 DISCOVERY_TIMEOUT 120)
  endfunction()
  webview2_stand_in_tests(webview2_loader_test ${loader_dir} fake_webview2_loader)
  webview2_stand_in_tests(webview2_installed_runtime_test ${runtime_dir}
                          "fake_webview2_client;fake_webview2_client_nested")

  # The shell's rebuilds of its views over the stand-in, where the tree has
  # the shell.
  if(TARGET vorlix_win32shell)
    set(rebuild_dir ${CMAKE_CURRENT_BINARY_DIR}/webview2_rebuild)
    webview2_stand_in(fake_webview2_rebuild_loader WebView2Loader ${rebuild_dir})
    webview2_stand_in_tests(webview2_rebuild_test ${rebuild_dir} fake_webview2_rebuild_loader)
    target_link_libraries(webview2_rebuild_test PRIVATE vorlix_win32shell)
  endif()
endif()

# The whole program with the real web view, where the tree has one: under wine
# there is no runtime, so its start must fail plainly.
if(WIN32 AND TARGET VorlixRemote)
  add_executable(webview2_program_test ${CMAKE_CURRENT_SOURCE_DIR}/webview2/webview2_program_test.cpp)
  target_link_libraries(webview2_program_test PRIVATE vorlix_windows GTest::gtest GTest::gmock
                        GTest::gtest_main)
  target_compile_definitions(webview2_program_test PRIVATE
                             VORLIX_PROGRAM_PATH="$<TARGET_FILE:VorlixRemote>")
  add_dependencies(webview2_program_test VorlixRemote)
  # Alone: a whole program start under wine is slow beside the other tests.
  gtest_discover_tests(webview2_program_test PROPERTIES LABELS windows RUN_SERIAL TRUE
                       TIMEOUT 90 DISCOVERY_TIMEOUT 120)
endif()
