corvane_bench(bench_corv_charts LIBS corv_cli)
