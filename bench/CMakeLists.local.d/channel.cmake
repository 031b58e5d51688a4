# The channel DSP core against its bare chain and the same chain in liquid-dsp (bench-only dependency).
find_library(CORVANE_LIQUID_LIBRARY liquid)
find_path(CORVANE_LIQUID_INCLUDE_DIR liquid/liquid.h)
if(CORVANE_LIQUID_LIBRARY AND CORVANE_LIQUID_INCLUDE_DIR AND TARGET engine_sinks)
    corvane_bench(bench_channel LIBS engine_channels engine_sinks ${CORVANE_LIQUID_LIBRARY})
    if(TARGET bench_channel)
        target_include_directories(bench_channel PRIVATE ${CORVANE_LIQUID_INCLUDE_DIR})
        # The reference chains and test signal shared with bench_dsp_chain.
        target_sources(bench_channel PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/LiquidNFMChain.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/BareNFMChain.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/FMToneBlock.cpp)
    endif()
else()
    message(WARNING "liquid-dsp not found (package libliquid-dev): bench_channel is not built")
endif()
