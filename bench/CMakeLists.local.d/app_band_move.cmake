# The session's band moves against the real daemon with an rtl_tcp stand-in beside corv tune, and
# against a slow in-process fake: not in the ThreadSanitizer tree.
if(TARGET corvane_app_testing AND TARGET corv_corvane_testing AND TARGET fake-rtltcp)
    corvane_bench(bench_app_band_move LIBS corvane_app_testing corv_corvane_testing)
    if(TARGET bench_app_band_move)
        set_target_properties(bench_app_band_move PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
        target_compile_definitions(bench_app_band_move PRIVATE CORVANE_FAKE_RTLTCP="$<TARGET_FILE:fake-rtltcp>")
        add_dependencies(bench_app_band_move corvaned corv fake-rtltcp)
        if(TARGET corvane_bands_json)
            add_dependencies(bench_app_band_move corvane_bands_json)
        endif()
    endif()
endif()
