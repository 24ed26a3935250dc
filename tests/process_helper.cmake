# A small program that the process, mutex, system, registry and installer tests start as a real
# second process.
add_executable(riv_process_helper ${CMAKE_CURRENT_SOURCE_DIR}/process_helper.cpp)
target_link_libraries(riv_process_helper PRIVATE riv_test_places riv_core)
foreach(test IN ITEMS test_platform_process test_platform_mutex test_platform_registry test_s_system
                      test_s_mutex test_u_setupApp)
  target_compile_definitions(${test} PRIVATE RIV_PROCESS_HELPER="$<TARGET_FILE:riv_process_helper>")
  add_dependencies(${test} riv_process_helper)
endforeach()
