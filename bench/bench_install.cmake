# The installation benchmark packs its clients with the build tool's library and shows the
# wizard's frame with the program's pictures; it brings its own main, which starts the toolkit.
set_property(TARGET bench_install PROPERTY LINK_LIBRARIES riv_setup riv_archive_builder benchmark::benchmark)
riv_add_resources(bench_install ${PROJECT_SOURCE_DIR}/resources/resources.list)
