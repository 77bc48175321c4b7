# Client benchmarks: downloads against the loopback fake with latency, and reading a long answer.
target_sources(bench_marketdata PRIVATE "${CMAKE_CURRENT_LIST_DIR}/bench_client.cpp")
target_link_libraries(bench_marketdata PRIVATE kelvora_fake_market)
