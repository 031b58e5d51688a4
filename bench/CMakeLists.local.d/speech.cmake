# corvdec-speech's own work beside the engine: callsigns in a transcript, the WAV upload, and over
# assembly, each with memcpy over the same bytes as the yardstick; and an over's way to a
# transcription service on 127.0.0.1 (cpp-httplib, as the engine's tests use).
if(TARGET corv_speech)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    corvane_bench(bench_speech LIBS corv_speech PkgConfig::CPP_HTTPLIB)
endif()
