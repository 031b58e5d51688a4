# Block-to-sink and record-to-subscriber latency through the whole capture engine.
corvane_bench(bench_capture_latency LIBS engine_capture engine_channels)
if(TARGET bench_capture_latency)
    target_sources(bench_capture_latency PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/FMToneBlock.cpp)
endif()
