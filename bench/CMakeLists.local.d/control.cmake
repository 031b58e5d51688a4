# Write-to-event latency through the test host over its socket.
if(TARGET corvane-test-host)
    corvane_bench(bench_write_latency LIBS corvane_proto)
    if(TARGET bench_write_latency)
        add_dependencies(bench_write_latency corvane-test-host)
        target_compile_definitions(bench_write_latency PRIVATE CORVANE_TEST_HOST="$<TARGET_FILE:corvane-test-host>")
    endif()
endif()
