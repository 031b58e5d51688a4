# The fake rtl_tcp server as a program of its own, for end-to-end runs against a real process.
add_executable(fake-rtltcp ${CMAKE_CURRENT_SOURCE_DIR}/tests/fake_rtltcp_main.cpp)
# It makes a band at the radio's full rate for as long as a test runs: the sample path's optimisation.
target_compile_options(fake-rtltcp PRIVATE ${CORVANE_WARNINGS} ${CORVANE_SAMPLE_PATH_OPTIMIZE})
target_link_libraries(fake-rtltcp PRIVATE engine_devices Threads::Threads)
corvane_test_program(playback_program iq_playback_e2e_test)
if(playback_program)
    add_dependencies(${playback_program} fake-rtltcp)
    corvane_test_definitions(iq_playback_e2e_test CORVANE_FAKE_RTLTCP_BUILT="$<TARGET_FILE:fake-rtltcp>")
endif()
