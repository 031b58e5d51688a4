corvane_bench(bench_app_chirp LIBS corvane_client)
# A memory of an unknown mode takes its band's: the staged plan is read as the app reads it.
if(TARGET bench_app_chirp AND TARGET corvane_bands_json)
    add_dependencies(bench_app_chirp corvane_bands_json)
endif()
