corvane_bench(bench_iqfile LIBS engine_devices)
if(TARGET bench_iqfile)
    # The fake rtl_tcp server lives with the device tests.
    target_include_directories(bench_iqfile PRIVATE ${PROJECT_SOURCE_DIR}/engine/EngineCore/Devices/tests)
endif()
