corvane_bench(bench_mcp_dispatch LIBS corv_mcp corv_cli)
