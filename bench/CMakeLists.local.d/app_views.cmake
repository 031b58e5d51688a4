# The radio window's small views: the rail, the audio levels, the pointer badge and the device menu,
# painted offscreen into images. Qt: not in the ThreadSanitizer tree.
if(TARGET corvane_app_radio AND TARGET corvane_app_testing)
    corvane_bench(bench_app_views LIBS corvane_app_radio corvane_app_display corvane_app_testing)
    if(TARGET bench_app_views)
        set_target_properties(bench_app_views PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    endif()
endif()
