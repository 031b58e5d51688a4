# A decode job's record path past the plug-in: predicate, hub fan-out and the kept files.
corvane_bench(bench_record_emit LIBS server_decoders)
