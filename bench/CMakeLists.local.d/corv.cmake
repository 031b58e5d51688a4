corvane_bench(bench_corv LIBS corv_cli)
