# The Resources service's listing over a recordings directory on disk.
if(TARGET server_services)
    corvane_bench(bench_resources LIBS server_services)
    if(TARGET bench_resources)
        target_include_directories(bench_resources PRIVATE ${PROJECT_SOURCE_DIR}/engine)
    endif()
endif()
