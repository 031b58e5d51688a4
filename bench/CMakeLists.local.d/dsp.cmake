# DSP building blocks: kernels and stages, and the NFM chain against liquid-dsp (bench-only dependency).
corvane_bench(bench_dsp_kernels LIBS engine_dsp)

find_library(CORVANE_LIQUID_LIBRARY liquid)
find_path(CORVANE_LIQUID_INCLUDE_DIR liquid/liquid.h)
if(CORVANE_LIQUID_LIBRARY AND CORVANE_LIQUID_INCLUDE_DIR)
    corvane_bench(bench_dsp_chain LIBS engine_dsp ${CORVANE_LIQUID_LIBRARY})
    if(TARGET bench_dsp_chain)
        target_include_directories(bench_dsp_chain PRIVATE ${CORVANE_LIQUID_INCLUDE_DIR})
        # The reference chains and test signal shared with bench_channel.
        target_sources(bench_dsp_chain PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/LiquidNFMChain.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/BareNFMChain.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/FMToneBlock.cpp)
    endif()
else()
    message(WARNING "liquid-dsp not found (package libliquid-dev): bench_dsp_chain is not built")
endif()
