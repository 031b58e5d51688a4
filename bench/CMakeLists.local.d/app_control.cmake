# The automation channel's parse, encode, slugs, idle poll and grab; Qt, so not in the ThreadSanitizer tree.
if(TARGET corvane_app_control_testing)
    corvane_bench(bench_app_control LIBS corvane_app_control_testing corvane_app_testing)
    if(TARGET bench_app_control)
        set_target_properties(bench_app_control PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
endif()
