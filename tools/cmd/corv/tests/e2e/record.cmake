# corv record on the demo recording against the daemon.
corv_e2e(corv_record_e2e ${CORV_E2E_DIR}/record_e2e.py)
