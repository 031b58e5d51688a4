corvane_bench(bench_corv_jobs LIBS corv_cli)
