# A job's predicate against one decoded record.
corvane_bench(bench_record_match LIBS server_decoders)
