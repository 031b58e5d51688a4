# Bulk frame ring and payload conversions (VOLK's converter as the yardstick).
corvane_bench(bench_frame_ring LIBS server_bulk engine_dsp)
