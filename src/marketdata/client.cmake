# The market-data client that talks to the service.
target_sources(kelvora_marketdata PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/default_client.cpp" "${CMAKE_CURRENT_LIST_DIR}/default_client.h")
target_link_libraries(kelvora_marketdata PRIVATE CURL::libcurl)
