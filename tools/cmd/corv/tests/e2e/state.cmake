# corv state and the orientation screen against the daemon.
corv_e2e(corv_state_e2e ${CORV_E2E_DIR}/state_e2e.py)
