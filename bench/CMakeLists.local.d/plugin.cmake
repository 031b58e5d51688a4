# The plug-in pipe. The IQ path compiles the daemon's framing into the plug-in side's program, since
# the two builds of the schema cannot share one binary; the start links the daemon's side only.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench_plugin_pipe.cpp AND TARGET corv_iqstat)
    add_executable(bench_plugin_pipe bench_plugin_pipe.cpp
        ${PROJECT_SOURCE_DIR}/engine/CorvaneServer/Decoders/PluginFraming.cpp
        ${PROJECT_SOURCE_DIR}/proto/wire/FramedBytes.cpp)
    target_compile_options(bench_plugin_pipe PRIVATE ${CORVANE_WARNINGS})
    target_include_directories(bench_plugin_pipe PRIVATE ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/proto)
    target_link_libraries(bench_plugin_pipe PRIVATE corv_iqstat engine_core benchmark::benchmark)
endif()
corvane_bench(bench_plugin_start LIBS server_decoders)
if(TARGET bench_plugin_start AND TARGET corvdec-aprs)
    target_compile_definitions(bench_plugin_start PRIVATE CORVANE_BENCH_PLUGIN="$<TARGET_FILE:corvdec-aprs>"
        CORVANE_BENCH_PLUGIN_DIR="$<TARGET_FILE_DIR:corvdec-aprs>")
    add_dependencies(bench_plugin_start corvdec-aprs)
endif()
