corvane_bench(bench_credentials LIBS server_ai)
