# The bulk pump without a socket: ring writes, pops and frame messages.
corvane_bench(bench_bulk LIBS server_bulk_registry)
