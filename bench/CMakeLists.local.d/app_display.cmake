# The app's live display: the waterfall's ring against the daemon's DB_U8 encoding, and the real
# window's cost at 30 rows a second on a GL display. Qt: not in the ThreadSanitizer tree.
if(TARGET corvane_app_shell AND TARGET server_bulk)
    corvane_bench(bench_app_display LIBS corvane_app_shell corvane_app_testing server_bulk)
    if(TARGET bench_app_display)
        set_target_properties(bench_app_display PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
endif()
