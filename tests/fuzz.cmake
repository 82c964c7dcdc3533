# libFuzzer targets: every tests/fuzz/fuzz_<name>.cpp becomes its own binary and
# a short CTest run (label "fuzz"). Seeds come from tests/fuzz/corpus/<target>/
# and a dictionary from tests/fuzz/<target>.dict, when there are any.
if(VORLIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(fuzz_sanitizers address,undefined)
  # The core carries coverage counters so the fuzzer can steer into it; every
  # binary linking the core then needs the sanitizer runtime.
  target_compile_options(vorlix_core PRIVATE -fsanitize=fuzzer-no-link,${fuzz_sanitizers})
  target_link_options(vorlix_core INTERFACE -fsanitize=${fuzz_sanitizers})
  # The X11 backend is checked by the same sanitizers while its own tests run
  # (label "sanitized"): a keymap read from the X server sizes what it indexes.
  if(TARGET vorlix_linux)
    target_compile_options(vorlix_linux PRIVATE -fsanitize=${fuzz_sanitizers})
  endif()

  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(fuzz_source IN LISTS fuzz_sources)
    get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
    add_executable(${fuzz_name} ${fuzz_source})
    target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,${fuzz_sanitizers})
    target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,${fuzz_sanitizers})
    target_link_libraries(${fuzz_name} PRIVATE vorlix_core vorlix_fakes)

    set(fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus/${fuzz_name})
    file(MAKE_DIRECTORY ${fuzz_work})
    set(fuzz_args -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${fuzz_name}.dict)
      list(APPEND fuzz_args -dict=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${fuzz_name}.dict)
    endif()
    set(fuzz_dirs ${fuzz_work})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
      list(APPEND fuzz_dirs ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${fuzz_name})
    endif()
    add_test(NAME ${fuzz_name} COMMAND ${fuzz_name} ${fuzz_args} ${fuzz_dirs})
    set_tests_properties(${fuzz_name} PROPERTIES LABELS fuzz TIMEOUT 180)
  endforeach()
endif()
