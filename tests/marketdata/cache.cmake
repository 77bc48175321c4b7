kelvora_add_test(test_price_table SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_price_table.cpp"
                 LIBS kelvora_marketdata)

kelvora_add_test(test_pence SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_pence.cpp" LIBS kelvora_marketdata)
kelvora_add_test(test_portfolio_currency
                 SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_portfolio_currency.cpp"
                         "${CMAKE_CURRENT_LIST_DIR}/fake_market_client.cpp"
                         "${CMAKE_CURRENT_LIST_DIR}/fake_market_client.h"
                 LIBS kelvora_marketdata)
kelvora_add_test(test_parquet SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_parquet.cpp" LIBS kelvora_marketdata)
kelvora_add_test(test_price_cache SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_price_cache.cpp" LIBS kelvora_marketdata)
kelvora_add_test(test_fetch_workers
                 SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_fetch_workers.cpp"
                         "${CMAKE_CURRENT_LIST_DIR}/fake_market_client.cpp"
                         "${CMAKE_CURRENT_LIST_DIR}/fake_market_client.h"
                 LIBS kelvora_marketdata)
kelvora_add_test(test_worker_set SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_worker_set.cpp"
                 LIBS kelvora_marketdata)

# Independent Parquet readers and a writer from npm, installed once into the build tree by
# the parquet_npm_install test (a fixture of test_parquet_interop; it fails when npm cannot
# reach its registry).
find_program(KELVORA_NODE node)
find_program(KELVORA_NPM npm)
set(kelvora_npm_prefix "${CMAKE_BINARY_DIR}/npm-parquet")
configure_file("${CMAKE_CURRENT_LIST_DIR}/parquet_interop/interop.mjs" "${kelvora_npm_prefix}/interop.mjs" COPYONLY)
add_test(NAME parquet_npm_install
         COMMAND "${CMAKE_COMMAND}" "-DNPM=${KELVORA_NPM}" "-DPREFIX=${kelvora_npm_prefix}"
                 "-DPACKAGES=@duckdb/node-api@1.5.6-r.1|hyparquet@1.33.0|hyparquet-writer@0.17.0"
                 -P "${CMAKE_CURRENT_LIST_DIR}/parquet_interop/install.cmake")
set_tests_properties(parquet_npm_install PROPERTIES FIXTURES_SETUP npm_parquet TIMEOUT 900
                     LABELS "network;registry")
kelvora_add_test(test_parquet_interop SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_parquet_interop.cpp"
                 LIBS kelvora_marketdata TIMEOUT 600)
target_compile_definitions(test_parquet_interop PRIVATE
  KELVORA_NODE="${KELVORA_NODE}" KELVORA_INTEROP_SCRIPT="${kelvora_npm_prefix}/interop.mjs")
set_tests_properties(test_parquet_interop PROPERTIES FIXTURES_REQUIRED npm_parquet
                     LABELS "network;registry")
# Without a registry the install step fails within seconds and names what is missing.
add_test(NAME parquet_npm_install_offline
         COMMAND "${CMAKE_COMMAND}" "-DNPM=${KELVORA_NPM}" "-DSCRIPT=${CMAKE_CURRENT_LIST_DIR}/parquet_interop/install.cmake"
                 "-DPREFIX=${CMAKE_BINARY_DIR}/npm-parquet-offline"
                 -P "${CMAKE_CURRENT_LIST_DIR}/parquet_interop/check_offline.cmake")
set_tests_properties(parquet_npm_install_offline PROPERTIES TIMEOUT 60)
