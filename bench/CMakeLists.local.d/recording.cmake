# The part writer's sample paths against volk and a plain write(2) loop on the same tmpfs, retention
# over a large recordings directory and the rewrite of a long manifest.
corvane_bench(bench_recording LIBS server_recording engine_dsp)
if(TARGET bench_recording)
    target_include_directories(bench_recording PRIVATE ${PROJECT_SOURCE_DIR}/engine)
endif()
# Raw IQ recordings from a file radio through the tap's frame ring, the runner and the writer onto
# tmpfs, and the runner's part of job control. A plain program: it prints each figure beside its
# goal and exits 2 on a miss; --quick runs 15 s a rate instead of 10 minutes.
if(TARGET server_recording AND TARGET engine_devices)
    add_executable(bench_record_iq bench_record_iq.cpp)
    target_compile_options(bench_record_iq PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_record_iq PRIVATE server_recording engine_devices)
    target_include_directories(bench_record_iq PRIVATE ${PROJECT_SOURCE_DIR}/engine)
endif()
