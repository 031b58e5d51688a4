# Querying kept decode records: every frame of the store's records files parsed from its mapping.
corvane_bench(bench_record_query LIBS server_decoders)
