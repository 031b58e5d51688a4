corvane_bench(bench_app_models LIBS corvane_client)
if(TARGET bench_app_models AND TARGET corvane_bands_json)
    add_dependencies(bench_app_models corvane_bands_json)
    target_compile_definitions(bench_app_models PRIVATE
        CORVANE_STAGED_BANDS="${CORVANE_STAGE_DIR}/share/corvane/bands.json")
endif()
