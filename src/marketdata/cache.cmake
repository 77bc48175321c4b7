# Price cache, pence rule, the Compare workers (and the set a window keeps of them) and
# the Parquet codec of the disk cache.
find_package(Snappy CONFIG REQUIRED)
find_path(LIBCSV_INCLUDE_DIR csv.h REQUIRED)
find_library(LIBCSV_LIBRARY csv REQUIRED)

target_sources(kelvora_marketdata PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/fetch_workers.cpp" "${CMAKE_CURRENT_LIST_DIR}/fetch_workers.h"
  "${CMAKE_CURRENT_LIST_DIR}/worker_set.cpp" "${CMAKE_CURRENT_LIST_DIR}/worker_set.h"
  "${CMAKE_CURRENT_LIST_DIR}/price_cache.cpp" "${CMAKE_CURRENT_LIST_DIR}/price_cache.h"
  "${CMAKE_CURRENT_LIST_DIR}/cache_csv.cpp" "${CMAKE_CURRENT_LIST_DIR}/cache_csv.h"
  "${CMAKE_CURRENT_LIST_DIR}/pence.cpp" "${CMAKE_CURRENT_LIST_DIR}/pence.h"
  "${CMAKE_CURRENT_LIST_DIR}/portfolio_currency.cpp" "${CMAKE_CURRENT_LIST_DIR}/portfolio_currency.h"
  "${CMAKE_CURRENT_LIST_DIR}/parquet/thrift_compact.cpp" "${CMAKE_CURRENT_LIST_DIR}/parquet/thrift_compact.h"
  "${CMAKE_CURRENT_LIST_DIR}/parquet/parquet_format.cpp" "${CMAKE_CURRENT_LIST_DIR}/parquet/parquet_format.h"
  "${CMAKE_CURRENT_LIST_DIR}/parquet/parquet_table.cpp" "${CMAKE_CURRENT_LIST_DIR}/parquet/parquet_table.h")
target_include_directories(kelvora_marketdata PRIVATE "${LIBCSV_INCLUDE_DIR}")
target_link_libraries(kelvora_marketdata PRIVATE Snappy::snappy "${LIBCSV_LIBRARY}")
