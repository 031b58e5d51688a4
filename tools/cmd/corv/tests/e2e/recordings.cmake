# corv recordings list, show, path and delete on a gated recording the daemon made of the demo.
corv_e2e(corv_recordings_e2e ${CORV_E2E_DIR}/recordings_e2e.py)
