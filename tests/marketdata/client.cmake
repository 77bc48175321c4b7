# Tests of the market-data client, its loopback fake and kelvora-quote.
kelvora_add_test(test_yahoo_answers SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_yahoo_answers.cpp"
                 LIBS kelvora_marketdata)
kelvora_add_test(test_yahoo_client SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_yahoo_client.cpp"
                 LIBS kelvora_marketdata kelvora_fake_market)
