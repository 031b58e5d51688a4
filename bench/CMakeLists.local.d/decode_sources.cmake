# Decode jobs that read something other than a channel: an iqstat job in process on a 2.4 MS/s file
# radio (its threads' CPU and ring drops), and an aprs job over a 10-minute recording against atest
# over the same parts. Plain programs: each prints its figures beside their goals and exits 2 on a miss.
if(TARGET server_decoders AND TARGET engine_devices AND TARGET corvdec-iqstat)
    add_executable(bench_iq_decode_job iq_decode_job.cpp)
    target_compile_options(bench_iq_decode_job PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_iq_decode_job PRIVATE server_decoders engine_devices)
    target_compile_definitions(bench_iq_decode_job PRIVATE
        CORVANE_BENCH_DECODERS="${CORVANE_STAGE_DIR}/libexec/corvane/decoders")
    add_dependencies(bench_iq_decode_job corvdec-iqstat)
endif()
if(TARGET server_jobs AND TARGET corvdec-aprs)
    add_executable(bench_stored_decode stored_decode.cpp)
    target_compile_options(bench_stored_decode PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_stored_decode PRIVATE server_jobs server_decoders server_recording)
    target_compile_definitions(bench_stored_decode PRIVATE
        CORVANE_BENCH_DECODERS="${CORVANE_STAGE_DIR}/libexec/corvane/decoders"
        CORVANE_BENCH_SIGGEN="${PROJECT_SOURCE_DIR}/scripts/siggen" CORVANE_BENCH_PYTHON="/usr/bin/python3")
    add_dependencies(bench_stored_decode corvdec-aprs)
endif()
