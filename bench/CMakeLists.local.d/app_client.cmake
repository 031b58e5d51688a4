corvane_bench(bench_app_client LIBS corvane_client corvane_client_testing corv_corvane corv_corvane_testing)
# The FFT comparison runs against the staged corvaned of the same tree.
if(TARGET bench_app_client AND TARGET corvaned)
    add_dependencies(bench_app_client corvaned)
endif()
