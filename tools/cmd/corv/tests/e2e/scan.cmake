# corv scan on the demo recording against the daemon.
corv_e2e(corv_scan_e2e ${CORV_E2E_DIR}/scan_e2e.py)
