# Scans and monitors through corvaned over fake-rtltcp's band mode. A plain program: it prints each
# figure beside its goal and exits 2 on a miss.
if(TARGET corvaned AND TARGET fake-rtltcp)
    find_package(gRPC CONFIG REQUIRED)
    add_executable(bench_scan scan_bench.cpp)
    target_compile_options(bench_scan PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_scan PRIVATE corvane_proto gRPC::grpc++)
    target_compile_definitions(bench_scan PRIVATE CORVANE_SCAN_DAEMON="$<TARGET_FILE:corvaned>"
        CORVANE_SCAN_FAKE="$<TARGET_FILE:fake-rtltcp>")
    add_dependencies(bench_scan corvaned fake-rtltcp)
endif()
