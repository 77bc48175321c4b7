kelvora_add_test(test_price_table SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_price_table.cpp"
                 LIBS kelvora_marketdata)

kelvora_add_test(test_pence SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_pence.cpp" LIBS kelvora_marketdata)
kelvora_add_test(test_parquet SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_parquet.cpp" LIBS kelvora_marketdata)
