# The installation benchmark packs its synthetic client with the build tool's library.
target_link_libraries(bench_install PRIVATE riv_archive_builder)
