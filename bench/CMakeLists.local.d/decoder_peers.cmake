# Our decoders in process against atest and multimon-ng as children on the same files, and the IQ
# statistics decoder against VOLK's |x|^2. A plain program: it prints counts and ratios.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/decoder_peers.cpp AND TARGET corv_aprs AND TARGET corv_same
   AND TARGET corv_ais AND TARGET corv_iqstat)
    find_package(Volk REQUIRED)
    add_executable(bench_decoder_peers decoder_peers.cpp)
    target_compile_options(bench_decoder_peers PRIVATE ${CORVANE_WARNINGS})
    target_link_libraries(bench_decoder_peers PRIVATE corv_aprs corv_same corv_ais corv_iqstat Volk::volk)
    target_compile_definitions(bench_decoder_peers PRIVATE
        CORVANE_PEERS_SIGGEN="${PROJECT_SOURCE_DIR}/scripts/siggen" CORVANE_PEERS_PYTHON="/usr/bin/python3")
endif()
