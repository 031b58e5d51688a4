# corvaned as a child: start-up to listening, and the orderly stop with open streams.
if(TARGET corvaned)
    find_package(gRPC CONFIG REQUIRED)
    corvane_bench(bench_daemon LIBS corvane_proto gRPC::grpc++)
    if(TARGET bench_daemon)
        target_compile_definitions(bench_daemon PRIVATE CORVANED_PATH="$<TARGET_FILE:corvaned>")
        add_dependencies(bench_daemon corvaned)
    endif()
endif()
