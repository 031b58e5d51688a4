# corv devices against the daemon and the fake rtl_tcp server program.
corv_e2e(corv_devices_e2e ${CORV_E2E_DIR}/devices_e2e.py)
set_property(TEST corv_devices_e2e APPEND PROPERTY ENVIRONMENT "CORVANE_FAKE_RTLTCP=$<TARGET_FILE:fake-rtltcp>")
