# A resource table holding a resource past 2 GiB (RIV_BUILD_LARGE_TESTS): its fixture is a sparse
# file, but the object file and the executable each take its full size on disk.
if(RIV_BUILD_LARGE_TESTS)
  set(RIV_LARGE_RESOURCE ${CMAKE_CURRENT_BINARY_DIR}/large/huge.bin)
  set(RIV_LARGE_RESOURCE_SIZE 2147487745)  # 2 GiB + 4 KiB + 1
  math(EXPR hole "${RIV_LARGE_RESOURCE_SIZE} - 8")
  add_custom_command(
    OUTPUT ${RIV_LARGE_RESOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/large
    COMMAND sh -c "printf RIV-HEAD > \"$0\" && truncate -s ${hole} \"$0\" && printf RIV-TAIL >> \"$0\""
            ${RIV_LARGE_RESOURCE}
    COMMENT "Writing the 2 GiB resource of test_platform_resourceLarge"
    VERBATIM)

  add_executable(test_platform_resourceLarge large/test_platform_resourceLarge.cpp)
  target_link_libraries(test_platform_resourceLarge PRIVATE riv_setup GTest::gtest GTest::gtest_main)
  target_include_directories(test_platform_resourceLarge PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_platform_resourceLarge PRIVATE
    RIV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    RIV_LARGE_RESOURCE_SIZE=${RIV_LARGE_RESOURCE_SIZE}u)
  riv_add_resources(test_platform_resourceLarge ${CMAKE_CURRENT_SOURCE_DIR}/large/resources.list)
  gtest_discover_tests(test_platform_resourceLarge DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()
