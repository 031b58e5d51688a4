# The AFSK and SAME demodulators, the ring against the sliding sums.
if(TARGET corv_afsk AND TARGET corv_same)
    corvane_bench(bench_afsk LIBS corv_afsk corv_same)
endif()
