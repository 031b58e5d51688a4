# Write-to-event latency through corvaned over its socket.
if(TARGET corvaned)
    corvane_bench(bench_write_latency LIBS corvane_proto)
    if(TARGET bench_write_latency)
        add_dependencies(bench_write_latency corvaned)
        target_compile_definitions(bench_write_latency PRIVATE CORVANED_PATH="$<TARGET_FILE:corvaned>")
    endif()
endif()
