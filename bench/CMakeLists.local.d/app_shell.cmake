# The app's window is Qt: not in the ThreadSanitizer tree.
if(TARGET corvane_app_shell)
    corvane_bench(bench_app_shell LIBS corvane_app_shell corvane_app_testing)
    if(TARGET bench_app_shell)
        set_target_properties(bench_app_shell PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
endif()
