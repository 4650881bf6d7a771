# Level II decode workers: the worker threads with their message protocol, the hosts and pool on
# the UI thread, and the per-site decoder. Headless: no GTK.
target_sources(hv_data_level2 PRIVATE
  app/data/level2/worker_message.cc
  app/data/level2/decode_worker.cc
  app/data/level2/level2_decode_host_pool.cc
  app/data/level2/level2_decoder.cc)
target_link_libraries(hv_data_level2 PUBLIC tk_runtime)

hv_test(level2_workers_test
  SOURCES
    tests/app/data/level2/decode_worker_test.cc
    tests/app/data/level2/decode_host_pool_test.cc
  LIBS hv_data_level2 BZip2::BZip2 nlohmann_json::nlohmann_json)

hv_bench(level2_workers_bench SOURCES bench/level2_workers_bench.cc LIBS hv_data_level2)
