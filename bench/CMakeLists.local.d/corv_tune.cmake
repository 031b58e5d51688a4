corvane_bench(bench_corv_tune LIBS corv_cli)
