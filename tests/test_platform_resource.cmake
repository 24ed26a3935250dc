# The resource table's test carries a table of its own fixtures.
riv_add_resources(test_platform_resource ${CMAKE_CURRENT_SOURCE_DIR}/data/resource/resources.list)
