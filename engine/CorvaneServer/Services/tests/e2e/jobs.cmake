# Jobs end to end: the service's refusals, kept-jobs.json as the daemon finds it at start, and detection
# subscriptions. Uses fake-rtltcp for a radio that is there at once.
corvane_e2e(jobs_e2e ${CORVANE_E2E_DIR}/jobs_e2e.py)
set_property(TEST jobs_e2e APPEND PROPERTY ENVIRONMENT "CORVANE_FAKE_RTLTCP=$<TARGET_FILE:fake-rtltcp>")
