# The installation's tests pack their archives with the build tool's library, and carry the
# installer's resources for the launchers' icon.
target_link_libraries(test_u_setupInstall PRIVATE riv_archive_builder)
riv_add_resources(test_u_setupInstall ${PROJECT_SOURCE_DIR}/resources/resources.list)
