# Record jobs end to end on file radios: raw IQ byte for byte, squelch-gated audio that direwolf's atest
# and multimon-ng decode, the ends of a recording and StartJob's refusals. Needs sox and direwolf.
corvane_e2e(record_jobs_e2e ${CORVANE_E2E_DIR}/record_jobs_e2e.py)
set_property(TEST record_jobs_e2e APPEND PROPERTY ENVIRONMENT "CORVANE_FAKE_RTLTCP=$<TARGET_FILE:fake-rtltcp>")
