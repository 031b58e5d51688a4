# The desktop app's start: a spawned staged Corvane, alone and against a local corvaned, and the app
# made in the benchmark's process.
if(TARGET Corvane AND TARGET corvane_app_shell AND TARGET corvaned)
    corvane_bench(bench_app_start LIBS corvane_app_shell)
    if(TARGET bench_app_start)
        target_compile_definitions(bench_app_start PRIVATE CORVANE_BENCH_APP="$<TARGET_FILE:Corvane>"
            CORVANE_BENCH_DAEMON="$<TARGET_FILE:corvaned>")
        add_dependencies(bench_app_start Corvane corvaned corvane_bands_json)
    endif()
endif()
