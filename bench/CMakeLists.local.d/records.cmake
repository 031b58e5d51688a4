# Decoded-record summaries, the registry and live table, and the devices-seen fold and render.
corvane_bench(bench_records LIBS corv_records corv_cli)
