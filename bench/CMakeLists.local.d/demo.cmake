# The demo recording generator, run as the demo runs it.
corvane_bench(bench_demo_generator)
if(TARGET bench_demo_generator)
    target_compile_definitions(bench_demo_generator PRIVATE
        CORVANE_MAKE_DEMO_IQ="${PROJECT_SOURCE_DIR}/scripts/make-demo-iq")
endif()
