# The build's own rules: a missing embedded web file stops it. Label "unit".
if(TARGET vorlix_asset_gen)
  add_test(NAME build_missing_asset
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/build/missing_asset.sh ${CMAKE_COMMAND}
                   ${PROJECT_SOURCE_DIR} $<TARGET_FILE:vorlix_asset_gen>)
  set_tests_properties(build_missing_asset PROPERTIES LABELS unit TIMEOUT 120)
endif()
