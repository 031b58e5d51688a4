corvane_bench(bench_corv_logs LIBS corv_cli)
