# The installation's tests pack their archives with the build tool's library.
target_link_libraries(test_u_setupInstall PRIVATE riv_archive_builder)
