# Recordings on disk end to end: files the part writer made, read by soxi, sox, Python's wave and json;
# the store's repair of what a crashed daemon left open, and its retention by cap and age. Needs sox
# and jq.
corvane_e2e(recordings_e2e ${CORVANE_E2E_DIR}/recordings_e2e.py)
add_dependencies(corvane_e2e_deps write-recording)
set_property(TEST recordings_e2e APPEND PROPERTY ENVIRONMENT "WRITE_RECORDING=$<TARGET_FILE:write-recording>")
