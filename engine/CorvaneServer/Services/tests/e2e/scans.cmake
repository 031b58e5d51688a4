# Scans end to end over fake-rtltcp's band mode: the sweep, its stored result, DEVICE_SWEEPING and the
# trim of failed scans.
corvane_e2e(scans_e2e ${CORVANE_E2E_DIR}/scans_e2e.py)
set_property(TEST scans_e2e APPEND PROPERTY ENVIRONMENT "CORVANE_FAKE_RTLTCP=$<TARGET_FILE:fake-rtltcp>")
