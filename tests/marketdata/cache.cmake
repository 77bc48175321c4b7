kelvora_add_test(test_price_table SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_price_table.cpp"
                 LIBS kelvora_marketdata)
