corvane_bench(bench_dsp2 LIBS engine_dsp)
