# Price cache, pence rule and the Compare workers.
target_sources(kelvora_marketdata PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/fetch_workers.cpp" "${CMAKE_CURRENT_LIST_DIR}/fetch_workers.h")
