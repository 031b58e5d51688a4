# The assistant panel offscreen (Qt): not in the ThreadSanitizer tree.
if(TARGET corvane_app_assistant AND TARGET corvane_app_testing)
    corvane_bench(bench_assistant_views LIBS corvane_app_assistant corvane_app_testing)
    if(TARGET bench_assistant_views)
        set_target_properties(bench_assistant_views PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
endif()
