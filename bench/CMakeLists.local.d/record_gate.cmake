# The gated recording's delay line and gate machine per block.
corvane_bench(bench_record_gate LIBS server_recording)
if(TARGET bench_record_gate)
    target_include_directories(bench_record_gate PRIVATE ${PROJECT_SOURCE_DIR}/engine)
endif()
