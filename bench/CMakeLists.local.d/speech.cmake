# corvdec-speech's own work beside the engine: callsigns in a transcript, the WAV upload, and over
# assembly, each with memcpy over the same bytes as the yardstick.
if(TARGET corv_speech)
    corvane_bench(bench_speech LIBS corv_speech)
endif()
