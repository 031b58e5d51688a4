corvane_bench(bench_jobs LIBS server_jobs)
