# The whole sample path (pipeline-probe as a process) against GNU Radio's NFM flowgraph on one core:
# bench_whole_process runs bench/whole_process.py on this tree's pipeline-probe. GNU Radio is a
# bench-only peer (scripts/bench-packages); without it the program says so and measures ours alone.
if(TARGET pipeline-probe)
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/bench_whole_process
         CONTENT "#!/bin/sh\nexec /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/whole_process.py --probe $<TARGET_FILE:pipeline-probe> \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
