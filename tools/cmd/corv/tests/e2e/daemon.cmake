# corv daemon start/stop/status/logs/install against the real daemon (77: skipped without corvaned).
corv_e2e(corv_daemon_e2e ${CORV_E2E_DIR}/daemon_e2e.py)
set_tests_properties(corv_daemon_e2e PROPERTIES SKIP_RETURN_CODE 77)
