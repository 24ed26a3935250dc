# The reader's test packs its archives with the build tool's library, and carries the
# installer's resources, whose archive it compares with the manifest it was packed from.
target_link_libraries(test_u_setupRessource PRIVATE riv_archive_builder)
riv_add_resources(test_u_setupRessource ${PROJECT_SOURCE_DIR}/resources/resources.list)
target_compile_definitions(test_u_setupRessource PRIVATE RIV_SETUP_MANIFEST_PATH="${RIV_SETUP_MANIFEST}")
