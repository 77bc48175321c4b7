kelvora_add_test(test_price_table SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_price_table.cpp"
                 LIBS kelvora_marketdata)

kelvora_add_test(test_pence SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_pence.cpp" LIBS kelvora_marketdata)
kelvora_add_test(test_parquet SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_parquet.cpp" LIBS kelvora_marketdata)
kelvora_add_test(test_price_cache SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_price_cache.cpp" LIBS kelvora_marketdata)
kelvora_add_test(test_fetch_workers
                 SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_fetch_workers.cpp"
                         "${CMAKE_CURRENT_LIST_DIR}/fake_market_client.cpp"
                         "${CMAKE_CURRENT_LIST_DIR}/fake_market_client.h"
                 LIBS kelvora_marketdata)
