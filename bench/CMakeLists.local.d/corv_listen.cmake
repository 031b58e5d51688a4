corvane_bench(bench_corv_listen LIBS corv_cli)
