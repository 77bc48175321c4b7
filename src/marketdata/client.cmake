# The market-data client that talks to the service: HTTPS transfers (libcurl), readers
# of the service's answers (simdjson) and the client itself.
find_package(simdjson REQUIRED GLOBAL)
target_sources(kelvora_marketdata PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/default_client.cpp" "${CMAKE_CURRENT_LIST_DIR}/default_client.h"
  "${CMAKE_CURRENT_LIST_DIR}/http_session.cpp" "${CMAKE_CURRENT_LIST_DIR}/http_session.h"
  "${CMAKE_CURRENT_LIST_DIR}/yahoo_answers.cpp" "${CMAKE_CURRENT_LIST_DIR}/yahoo_answers.h"
  "${CMAKE_CURRENT_LIST_DIR}/yahoo_client.cpp" "${CMAKE_CURRENT_LIST_DIR}/yahoo_client.h")
target_link_libraries(kelvora_marketdata PRIVATE CURL::libcurl simdjson::simdjson)
