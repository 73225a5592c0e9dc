# Files and data: zlib compresses archive blocks and database records and sums archive entries.
# Public, because the tests' archive generator and the benchmarks call it too.
find_package(ZLIB REQUIRED)
target_link_libraries(Engine PUBLIC ZLIB::ZLIB)
