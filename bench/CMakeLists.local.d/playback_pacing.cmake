# A long writer-made part played in real time into a counting sink. A plain program: it prints each
# figure beside its goal and exits 2 on a miss.
if(TARGET server_recording)
    add_executable(bench_playback_pacing playback_pacing.cpp)
    target_compile_options(bench_playback_pacing PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_playback_pacing PRIVATE server_recording)
endif()
