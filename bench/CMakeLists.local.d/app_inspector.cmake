# The channel inspector's column, meter track and models, painted offscreen into images; fmt is the
# peer of the number texts. Qt: not in the ThreadSanitizer tree.
if(TARGET corvane_app_inspector AND TARGET corvane_app_testing)
    find_package(fmt CONFIG QUIET)
    if(fmt_FOUND)
        corvane_bench(bench_app_inspector LIBS corvane_app_inspector corvane_app_testing fmt::fmt)
        if(TARGET bench_app_inspector)
            set_target_properties(bench_app_inspector PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
        endif()
    endif()
endif()
