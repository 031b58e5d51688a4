# One telemetry call's merge and writer over fake channels.
if(TARGET server_services)
    corvane_bench(bench_telemetry LIBS server_services)
    if(TARGET bench_telemetry)
        target_include_directories(bench_telemetry PRIVATE ${PROJECT_SOURCE_DIR}/engine)
    endif()
endif()
