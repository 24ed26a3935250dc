# The check's benchmark packs its clients with the build tool's library.
set_property(TARGET bench_check PROPERTY LINK_LIBRARIES riv_setup riv_archive_builder benchmark::benchmark benchmark::benchmark_main)
