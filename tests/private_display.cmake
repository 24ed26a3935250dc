# The window tests look at their windows from the X server's side.
find_package(X11 REQUIRED)
foreach(test IN ITEMS test_platform_window test_s_system)
  target_link_libraries(${test} PRIVATE X11::X11)
endforeach()
