# The build tool's benchmark runs the tool's library.
target_link_libraries(bench_archive_builder PRIVATE riv_archive_builder)
