# The wizard's test is a toolkit application: it brings its own main in place of gtest_main, packs
# its archives with the build tool's library, carries the program's pictures and drives its
# windows through its own X server (XTest for real input).
find_package(X11 REQUIRED)
set_property(TARGET test_u_setupFrame PROPERTY LINK_LIBRARIES
             riv_test_places riv_setup riv_archive_builder GTest::gtest GTest::gmock X11::X11
             X11::Xtst)
target_sources(test_u_setupFrame PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/wizard_native.cpp)
riv_add_resources(test_u_setupFrame ${PROJECT_SOURCE_DIR}/resources/resources.list)
