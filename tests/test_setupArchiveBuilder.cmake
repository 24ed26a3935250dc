# The build tool's test runs the tool program itself.
target_link_libraries(test_setupArchiveBuilder PRIVATE riv_archive_builder)
add_dependencies(test_setupArchiveBuilder make_setup_archive)
target_compile_definitions(test_setupArchiveBuilder PRIVATE RIV_MAKE_SETUP_ARCHIVE="$<TARGET_FILE:make_setup_archive>")
