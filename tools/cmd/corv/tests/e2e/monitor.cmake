# corv monitor on the demo recording against the daemon.
corv_e2e(corv_monitor_e2e ${CORV_E2E_DIR}/monitor_e2e.py)
