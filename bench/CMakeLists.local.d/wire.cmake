corvane_bench(bench_wire LIBS corvane_wire corvane_proto)
