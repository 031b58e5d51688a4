# The part writer's sample paths against volk and a plain write(2) loop on the same tmpfs, retention
# over a large recordings directory and the rewrite of a long manifest.
corvane_bench(bench_recording LIBS server_recording engine_dsp)
if(TARGET bench_recording)
    target_include_directories(bench_recording PRIVATE ${PROJECT_SOURCE_DIR}/engine)
endif()
