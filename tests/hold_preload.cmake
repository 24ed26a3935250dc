# The library that holds the installer at chosen files (see hold_preload.c). It is loaded into
# the program before the sanitizer runtime, so it stays uninstrumented in every build.
add_library(riv_hold_preload MODULE ${CMAKE_CURRENT_SOURCE_DIR}/hold_preload.c)
set_target_properties(riv_hold_preload PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS "")
target_link_libraries(riv_hold_preload PRIVATE ${CMAKE_DL_LIBS})
foreach(test IN ITEMS test_u_setupApp test_platform_registry)
  if(TARGET ${test})
    add_dependencies(${test} riv_hold_preload)
    target_compile_definitions(${test} PRIVATE RIV_HOLD_PRELOAD="$<TARGET_FILE:riv_hold_preload>")
  endif()
endforeach()
