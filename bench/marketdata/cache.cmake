# Price cache benchmarks: Parquet and CSV write and read of a 36 x 7,800 table, memory hit.
target_sources(bench_marketdata PRIVATE "${CMAKE_CURRENT_LIST_DIR}/bench_cache.cpp")
