# Bulk IQ, FFT and audio streams read over the daemon's socket from a child daemon.
if(TARGET corvaned)
    add_executable(bench_bulk_throughput bulk_throughput.cpp)
    target_compile_options(bench_bulk_throughput PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_bulk_throughput PRIVATE corvane_proto corvane_wire)
    target_compile_definitions(bench_bulk_throughput PRIVATE
        CORVANE_THROUGHPUT_DAEMON="$<TARGET_FILE:corvaned>")
    add_dependencies(bench_bulk_throughput corvaned)
endif()
