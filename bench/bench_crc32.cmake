# The CRC-32 benchmark runs zlib's crc32 beside ours.
find_package(ZLIB REQUIRED)
target_link_libraries(bench_crc32 PRIVATE ZLIB::ZLIB)
