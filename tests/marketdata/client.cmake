# Tests of the market-data client, its loopback fake and kelvora-quote.
kelvora_add_test(test_yahoo_answers SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_yahoo_answers.cpp"
                 LIBS kelvora_marketdata)
kelvora_add_test(test_yahoo_client SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_yahoo_client.cpp"
                 LIBS kelvora_marketdata kelvora_fake_market)
kelvora_add_test(test_fake_market SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_fake_market.cpp"
                 LIBS kelvora_marketdata kelvora_fake_market)
target_compile_definitions(test_fake_market PRIVATE FAKE_MARKET_EXE="$<TARGET_FILE:fake-market>")
add_dependencies(test_fake_market fake-market)
kelvora_add_test(test_kelvora_quote
                 SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_kelvora_quote.cpp"
                         "${PROJECT_SOURCE_DIR}/tools/kelvora-quote/quote_csv.cpp"
                 LIBS kelvora_marketdata kelvora_fake_market)
target_include_directories(test_kelvora_quote PRIVATE "${PROJECT_SOURCE_DIR}/tools/kelvora-quote")
target_compile_definitions(test_kelvora_quote PRIVATE KELVORA_QUOTE_EXE="$<TARGET_FILE:kelvora-quote>")
add_dependencies(test_kelvora_quote kelvora-quote)
kelvora_add_test(test_http_proxy SOURCES "${CMAKE_CURRENT_LIST_DIR}/test_http_proxy.cpp"
                 LIBS kelvora_marketdata)
