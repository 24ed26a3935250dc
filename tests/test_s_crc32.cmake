# The CRC-32 test compares with zlib's crc32.
find_package(ZLIB REQUIRED)
target_link_libraries(test_s_crc32 PRIVATE ZLIB::ZLIB)
