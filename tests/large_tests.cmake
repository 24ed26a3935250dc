# The tests of sizes past 2 GiB, built only with RIV_BUILD_LARGE_TESTS (disk and time in the
# README): a resource table holding a resource past 2 GiB, and the build tool refusing a client
# whose archive would pass 4 GiB.
if(RIV_BUILD_LARGE_TESTS)
  # The resource's fixture is a sparse file, but the object file and the executable each take its
  # full size on disk.
  set(RIV_LARGE_RESOURCE ${CMAKE_CURRENT_BINARY_DIR}/large/huge.bin)
  set(RIV_LARGE_RESOURCE_SIZE 4294967295)  # 4 GiB less one: the largest archive there can be
  math(EXPR hole "${RIV_LARGE_RESOURCE_SIZE} - 8")
  add_custom_command(
    OUTPUT ${RIV_LARGE_RESOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/large
    COMMAND sh -c "printf RIV-HEAD > \"$0\" && truncate -s ${hole} \"$0\" && printf RIV-TAIL >> \"$0\""
            ${RIV_LARGE_RESOURCE}
    COMMENT "Writing the 4 GiB resource of test_platform_resourceLarge"
    VERBATIM)

  foreach(name IN ITEMS test_platform_resourceLarge test_setupArchiveBuilderLarge)
    add_executable(${name} large/${name}.cpp)
    target_link_libraries(${name} PRIVATE riv_test_places riv_setup GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE RIV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 1200)
  endforeach()
  target_compile_definitions(test_platform_resourceLarge PRIVATE
    RIV_LARGE_RESOURCE_SIZE=${RIV_LARGE_RESOURCE_SIZE}u)
  riv_add_resources(test_platform_resourceLarge ${CMAKE_CURRENT_SOURCE_DIR}/large/resources.list)
  target_link_libraries(test_setupArchiveBuilderLarge PRIVATE riv_archive_builder)
endif()
