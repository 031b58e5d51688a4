# corvane_decoder_program(<name> LIBS ... CHECK <jq filter> <expected>)
# corvdec-<name> in its own decoder directory of the stage, beside the manifest.json the build
# writes by running it (so the two cannot drift), and a test that checks the printed manifest.
function(corvane_decoder_program name)
    cmake_parse_arguments(ARG "" "" "LIBS;CHECK" ${ARGN})
    set(program corvdec-${name})
    set(decoder_dir ${CORVANE_STAGE_DIR}/libexec/corvane/decoders/${name})
    add_executable(${program} main.cpp)
    target_compile_options(${program} PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(${program} PRIVATE ${ARG_LIBS})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${decoder_dir})
    add_custom_command(TARGET ${program} POST_BUILD
        COMMAND sh -c "\"$1\" --manifest > \"$2\".tmp && mv \"$2\".tmp \"$2\"" sh
            $<TARGET_FILE:${program}> ${decoder_dir}/manifest.json
        VERBATIM)
    list(GET ARG_CHECK 0 filter)
    list(GET ARG_CHECK 1 expected)
    add_test(NAME ${program}_manifest
        COMMAND sh ${PROJECT_SOURCE_DIR}/tools/pkg/plugin/tests/scripts/manifest_check.sh
            $<TARGET_FILE:${program}> ${filter} ${expected})
endfunction()
