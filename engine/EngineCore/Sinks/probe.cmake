# pipeline-probe, the developer program that runs raw IQ through the capture and channel cores or the
# whole capture engine, and its end-to-end tests against sox, direwolf and multimon-ng. Staged, not
# installed.
if(NOT CORVANE_TSAN AND TARGET engine_capture AND TARGET engine_channels)
    find_package(CLI11 CONFIG REQUIRED)
    set(probe_dir ${PROJECT_SOURCE_DIR}/engine/EngineCore/Channels/tests/probe)
    file(GLOB probe_sources CONFIGURE_DEPENDS ${probe_dir}/*.cpp)
    add_executable(pipeline-probe ${probe_sources})
    # Two of its files parse CLI11 whole: one batch parses it once.
    corvane_unity(pipeline-probe)
    target_compile_options(pipeline-probe PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(pipeline-probe PRIVATE engine_capture engine_channels engine_sinks CLI11::CLI11)
    set_target_properties(pipeline-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVANE_STAGE_DIR}/bin)

    foreach(scenario conversion aprs squelch)
        add_test(NAME pipeline_probe_${scenario}_e2e
                 COMMAND /usr/bin/python3 ${probe_dir}/probe_e2e.py ${scenario} $<TARGET_FILE:pipeline-probe>)
        set_tests_properties(pipeline_probe_${scenario}_e2e PROPERTIES LABELS e2e TIMEOUT 600)
    endforeach()

    # The capture engine end to end: tones on the file radio, retunes, rate changes and a lost
    # radio on the fake one, APRS through the whole engine.
    foreach(scenario subaudible retune rate loss aprs)
        add_test(NAME pipeline_probe_capture_${scenario}_e2e
                 COMMAND /usr/bin/python3 ${probe_dir}/capture_e2e.py ${scenario} $<TARGET_FILE:pipeline-probe>)
        set_tests_properties(pipeline_probe_capture_${scenario}_e2e PROPERTIES LABELS e2e TIMEOUT 600)
    endforeach()
endif()
