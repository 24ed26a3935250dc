# The end-to-end test drives the installer program itself (and a copy of it whose archive it
# damages) on its own X server.
find_package(X11 REQUIRED)
add_dependencies(test_u_setupApp rivareda_setup)
target_link_libraries(test_u_setupApp PRIVATE X11::X11)
target_compile_definitions(test_u_setupApp PRIVATE
  RIV_SETUP_PROGRAM="$<TARGET_FILE:rivareda_setup>"
  RIV_SETUP_ARCHIVE_FILE="${RIV_SETUP_ARCHIVE}"
  RIV_SETUP_MANIFEST_PATH="${RIV_SETUP_MANIFEST}")
