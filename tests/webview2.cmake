# The hand-written WebView2 declarations against the interface tables, in
# both builds (the check runs on the build machine).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME webview2_abi_declarations
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/webview2/webview2_abi_check.py
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(webview2_abi_declarations PROPERTIES LABELS "unit;windows")
endif()
