corvane_bench(bench_corv_state LIBS corv_cli)
