# The Windows release file: stripped, with a debug link to its debug file.
# Checked on the build machine; labelled "windows" with the other Windows tests.
if(WIN32 AND TARGET VorlixRemote AND CMAKE_OBJCOPY)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME windows_release_file
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/release_file.py
                     $<TARGET_FILE:VorlixRemote>)
    set_tests_properties(windows_release_file PROPERTIES LABELS windows)
  endif()
endif()
